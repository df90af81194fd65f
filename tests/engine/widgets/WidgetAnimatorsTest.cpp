// Tests of the fly and collector animators that carry score bubbles into a number label.
#include <gtest/gtest.h>

#include <vector>

#include "WidgetTestFont.h"
#include "engine/widgets/NumberLabel.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/WidgetAnimators.h"
#include "support/TestHost.h"

using namespace widgettest;

namespace {

// Sends score bubbles through the collector and checks when their values reach the number label.
// Add puts a bubble into the scene and starts its flight; after it lands, the collector adds its
// value to the label, or passes it to an arrival handler if one is set. Each test starts with a
// label worth 100 and a running collector, and moves time on in frames of 20 ms. The first frame
// after a start does not move a flight yet, so n frames bring it to (n - 1) x 20 ms.
class WidgetAnimatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildTestFont(&m_font);
        m_scene = m_host.Register<RecordingScene>(1);
        m_host.Push(1);
        m_host.Frame();
        m_score = new NumberLabel(100, 200, 10, 5, {.visible = true}, 0);
        m_score->SetFont(&m_font);
        m_scene->AddSprite(m_score);
        m_collector = new CollectorAnimator(m_scene, m_score);
        m_scene->AddAnimator(m_collector);
        m_collector->StartNow();
    }

    ScoreBubble* Bubble(int32_t value) {
        return new ScoreBubble(value, &m_font, 0, 0, 40, {.visible = true}, 0);
    }

    bool InScene(Sprite* sprite) const { return m_scene->Sprites().IndexOf(sprite) >= 0; }

    // Declared first so that it outlives the scenes the host tears down.
    KitBitmapFont m_font;
    TestHost m_host;
    RecordingScene* m_scene = nullptr;
    NumberLabel* m_score = nullptr;
    CollectorAnimator* m_collector = nullptr;
};

TEST_F(WidgetAnimatorsTest, BubbleFliesToTheLabelFadingAndIsCountedOnceOnArrival) {
    ScoreBubble* bubble = Bubble(25);
    const KitPoint start{0, 200};
    // With no end point given, the flight goes to the label's position, (200, 10).
    EXPECT_EQ(m_collector->Add(bubble, start, nullptr, 200), 1);
    EXPECT_TRUE(InScene(bubble));
    EXPECT_EQ(bubble->left, 0);
    EXPECT_EQ(bubble->top, 200);

    m_host.RunFrames(6);  // stepped at e = 20 .. 100
    // Half of the 200 ms is over: x is halfway from 0 to 200, y halfway from 200 to 10, and the
    // opacity is 255 / 2.
    EXPECT_EQ(bubble->left, 100);
    EXPECT_EQ(bubble->top, 105);
    EXPECT_EQ(bubble->effects.opacity, 127);
    EXPECT_EQ(m_score->GetValue(), 100);

    m_host.RunFrames(8);
    EXPECT_EQ(m_score->GetValue(), 125);
    EXPECT_EQ(m_collector->ChildCount(), 0);
    m_host.RunFrames(2);
    EXPECT_EQ(m_score->GetValue(), 125);
    EXPECT_EQ(m_scene->Sprites().Count(), 1) << "the bubble left the scene";
}

TEST_F(WidgetAnimatorsTest, FinishingTheCollectorSettlesEveryBubbleAtOnce) {
    const KitPoint start{0, 300};
    const KitPoint corner{10, 10};
    m_collector->Add(Bubble(10), start, nullptr, 1000);
    // An end point of its own changes where the bubble flies, not where its value is counted.
    m_collector->Add(Bubble(20), start, &corner, 1000);
    // This one lands in the next frame, after the collector's step, so it is still uncounted.
    m_collector->Add(Bubble(30), start, nullptr, 1);
    m_host.RunFrames(2);
    EXPECT_EQ(m_collector->ChildCount(), 3);
    EXPECT_EQ(m_score->GetValue(), 100);

    m_collector->Finish();
    // 100 + 10 + 20 + 30: the flights still in the air and the landed, uncounted one are settled
    // alike.
    EXPECT_EQ(m_score->GetValue(), 160);
    EXPECT_EQ(m_collector->ChildCount(), 0);
    m_host.RunFrames(2);
    EXPECT_EQ(m_score->GetValue(), 160);
    EXPECT_EQ(m_scene->Sprites().Count(), 1);
    EXPECT_EQ(m_scene->Animators().Count(), 0);
}

TEST_F(WidgetAnimatorsTest, PausedFlightContinuesFromWhereItStood) {
    ScoreBubble* bubble = Bubble(5);
    const KitPoint start{0, 0};
    const KitPoint end{100, 0};
    m_collector->Add(bubble, start, &end, 1000);
    RectWidget* box = new RectWidget(0, 50, 1, 4, 4, 0xFFFFFF, {.visible = true});
    FlyAnimator* fly = new FlyAnimator(m_scene, box, KitPoint{0, 50}, KitPoint{100, 50}, 1000);
    m_scene->AddAnimator(fly);
    fly->StartNow();

    m_host.RunFrames(26);  // e = 500
    EXPECT_EQ(bubble->left, 50);
    EXPECT_EQ(box->left, 50);
    m_scene->PauseAnimators();
    // Had time run on for the flights, these 10 seconds would have landed both, and the label
    // would show 105.
    TestHost::Advance(10000);
    m_host.RunFrames(3);
    EXPECT_EQ(bubble->left, 50) << "paused flights stand still";
    m_scene->ResumeAnimators();
    m_host.Frame();
    // This step is 20 ms past the 500 reached before the pause, so 52 of 100.
    EXPECT_EQ(bubble->left, 52);
    EXPECT_EQ(box->left, 52);
    EXPECT_FALSE(fly->finished);
    EXPECT_EQ(m_score->GetValue(), 100);
}

TEST_F(WidgetAnimatorsTest, ArrivalHandlerCountsInPlaceOfTheLabelUntilCleared) {
    std::vector<int32_t> arrived;
    // The handler refers to a local vector, so it must not be called once the test body has
    // returned.
    m_collector->SetArrivalHandler([&arrived](int32_t value) { arrived.push_back(value); });
    const KitPoint start{0, 300};
    m_collector->Add(Bubble(7), start, nullptr, 1);
    m_collector->Add(Bubble(8), start, nullptr, 1000);
    // The 1 ms flight lands in the second frame, after the collector's step, and the third frame
    // counts it.
    m_host.RunFrames(3);
    EXPECT_EQ(arrived, std::vector<int32_t>{7});
    m_collector->Finish();
    EXPECT_EQ(arrived, (std::vector<int32_t>{7, 8})) << "settling goes to the handler as well";
    EXPECT_EQ(m_score->GetValue(), 100) << "the label is the handler's to change";

    // An owner going away clears its handler; what still arrives counts on the label again.
    m_collector->SetArrivalHandler(nullptr);
    // No frame is run between the two Finish calls, because it would drop the finished collector
    // from the scene.
    m_collector->Add(Bubble(9), start, nullptr, 1);
    m_collector->Finish();
    EXPECT_EQ(m_score->GetValue(), 109);
    EXPECT_EQ(arrived.size(), 2u);
}

TEST_F(WidgetAnimatorsTest, SceneTornDownWithBubblesInFlight) {
    const KitPoint start{0, 300};
    m_collector->Add(Bubble(1), start, nullptr, 1000);
    m_collector->Add(Bubble(2), start, nullptr, 1);
    // One bubble is now in flight and the other landed but uncounted, so the teardown meets both
    // states.
    m_host.RunFrames(2);
    // The scene releases its sprites before it finishes its animators; the collector and its
    // flights must not touch a freed label or bubble on the way out.
    SceneStack::DestroyAllScenes();
    EXPECT_EQ(SceneStack::RegisteredCount(), 0);
}

}  // namespace
