// Scene tests: sprite order and hit testing, the input queue, RunFor, animator retirement and
// the destructor.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = host.Register<RecordingScene>(1);
        host.Push(1);
        host.Frame();  // loaded and active, like any current scene
        scene->log.clear();
        scene->updates = 0;
    }

    ProbeSprite* Add(int32_t layer, int32_t tag, std::vector<int32_t>* drawLog = nullptr) {
        auto* sprite = new ProbeSprite(0, 0, layer, tag, 10, 10, drawLog);
        scene->AddSprite(sprite);
        return sprite;
    }

    TestHost host;
    RecordingScene* scene = nullptr;
};

struct RecordingListener : InputListener {
    int32_t OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) override {
        seen.push_back(InputEvent{type, x, y, tick});
        return 0;
    }
    std::vector<InputEvent> seen;
};

TEST_F(SceneTest, SpritesStayInInsertionOrderByLayerAndHitTestTopFirst) {
    std::vector<int32_t> drawn;
    auto* first = new ProbeSprite(0, 0, 5, 1, 10, 10, &drawn);
    EXPECT_EQ(scene->AddSprite(first), 0);  // the count before the scene took its reference
    EXPECT_EQ(first->RefCount(), 1);
    ProbeSprite* second = Add(5, 2, &drawn);  // same layer, added later: goes below the first
    ProbeSprite* low = Add(1, 3, &drawn);
    ProbeSprite* top = Add(9, 4, &drawn);
    low->layer = 100;  // a later layer change does not move it in the list

    scene->DrawSprites(&host.Screen());
    EXPECT_EQ(drawn, (std::vector<int32_t>{3, 2, 1, 4}));

    EXPECT_EQ(scene->HitTest(5, 5), top);
    top->enabled = false;
    EXPECT_EQ(scene->HitTest(5, 5), first);
    first->visible = false;
    EXPECT_EQ(scene->HitTest(5, 5), second);
    second->visible = false;
    EXPECT_EQ(scene->HitTest(5, 5), low);
    EXPECT_EQ(scene->HitTest(50, 50), nullptr);
}

TEST_F(SceneTest, TapGoesThroughInvisibleOrDisabledSprites) {
    struct Case {
        const char* name;
        bool visible;
        bool enabled;
        const char* tapped;
    };
    const Case cases[] = {
        {"covering sprite tappable", true, true, "tap 2"},
        {"covering sprite invisible", false, true, "tap 1"},
        {"covering sprite disabled", true, false, "tap 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScene local(7);
        local.AddSprite(new ProbeSprite(0, 0, 1, 1));
        auto* cover = new ProbeSprite(0, 0, 2, 2);
        cover->visible = c.visible;
        cover->enabled = c.enabled;
        local.AddSprite(cover);
        local.QueueStylusDown(5, 5);
        local.QueueStylusUp(5, 5);
        local.ProcessInput();
        EXPECT_EQ(local.log, (Lines{"down 5,5", c.tapped, "up 5,5"}));
    }
}

TEST_F(SceneTest, ConsecutiveMovesCollapseIntoTheLast) {
    for (int32_t i = 1; i <= 10; ++i) scene->QueueStylusMove(i, 2 * i);
    scene->QueueStylusDown(50, 50);  // a down in between keeps the moves on either side apart
    scene->QueueStylusMove(60, 60);
    scene->QueueStylusMove(70, 70);
    scene->ProcessInput();
    EXPECT_EQ(scene->log, (Lines{"move 10,20", "down 50,50", "move 70,70"}));
}

TEST_F(SceneTest, ListenersSeeADroppedStaleDownButNotTypedCharacters) {
    RecordingListener listener;
    scene->AddInputListener(&listener);
    Add(1, 9);
    const int32_t now = TestHost::Now();
    scene->SetLastEventTick(now + 100);  // anything queued now is older than the last handled event

    scene->QueueStylusDown(5, 5);
    scene->QueueChar(65);
    scene->QueueStylusUp(5, 5);
    scene->ProcessInput();

    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[0].type, kInputDown);
    EXPECT_EQ(listener.seen[1].type, kInputUp);
    EXPECT_EQ(listener.seen[1].tick, now);
    EXPECT_EQ(scene->log, (Lines{"char 65", "up 5,5"}));  // no down, no tap
    EXPECT_EQ(scene->LastEventTick(), now);               // the up moved it back

    // A down at the same tick as the last handled up is not stale.
    scene->log.clear();
    scene->RemoveInputListener(&listener);
    scene->QueueStylusDown(5, 5);
    scene->ProcessInput();
    EXPECT_EQ(scene->log, (Lines{"down 5,5", "tap 9"}));
    EXPECT_EQ(listener.seen.size(), 2u);
}

TEST_F(SceneTest, EventsQueuedFromAnotherThreadArriveCompleteAndInOrder) {
    constexpr int32_t kEvents = 20000;
    std::thread window([&] {
        for (int32_t i = 0; i < kEvents; ++i) scene->QueueStylusUp(i, 0);
    });
    // A guard against a lost event hanging the test, not a timing requirement.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (static_cast<int32_t>(scene->log.size()) < kEvents && std::chrono::steady_clock::now() < giveUp) {
        scene->ProcessInput();
        std::this_thread::yield();
    }
    window.join();
    scene->ProcessInput();
    ASSERT_EQ(static_cast<int32_t>(scene->log.size()), kEvents);
    for (int32_t i = 0; i < kEvents; ++i) ASSERT_EQ(scene->log[i], "up " + std::to_string(i) + ",0");
}

TEST_F(SceneTest, RunForWithoutInputStopsAtTheFirstTapAndDiscardsIt) {
    Add(1, 5);
    bool offDuringRun = false;
    scene->onUpdate = [&] {
        offDuringRun = scene->TapToSpriteOff();
        if (scene->updates == 5) host.Tap(5, 5);
    };
    const int32_t start = TestHost::Now();

    EXPECT_FALSE(scene->RunFor(500, {.stopOnTap = true, .update = true, .animate = true}));

    EXPECT_EQ(TestHost::Now() - start, 5 * TestHost::kFramePeriod);
    EXPECT_TRUE(offDuringRun);
    EXPECT_FALSE(scene->TapToSpriteOff());  // restored
    EXPECT_FALSE(scene->TapPending());      // the whole queue was emptied
    scene->ProcessInput();
    EXPECT_TRUE(scene->log.empty());  // no sprite ever saw the tap
}

TEST_F(SceneTest, RunForRunsItsFullLengthDrawingAndPresentingEveryPass) {
    std::vector<int32_t> drawn;
    Add(1, 5, &drawn);
    const int32_t start = TestHost::Now();
    const int32_t presentedBefore = host.PresentedFrames();

    EXPECT_TRUE(scene->RunFor(500, {.stopOnTap = true, .update = true, .animate = true}));

    const int32_t passes = 500 / TestHost::kFramePeriod;
    EXPECT_EQ(TestHost::Now() - start, 500);
    EXPECT_EQ(host.PresentedFrames() - presentedBefore, passes);
    EXPECT_EQ(static_cast<int32_t>(drawn.size()), passes);
    EXPECT_EQ(scene->updates, passes);

    // No passes at all: a duration of 0, or a scene that is leaving.
    EXPECT_TRUE(scene->RunFor(0, {.stopOnTap = true, .update = true, .animate = true}));
    scene->SetLeaving(true);
    EXPECT_FALSE(scene->RunFor(500, {.stopOnTap = true, .update = true, .animate = true}));
    EXPECT_EQ(host.PresentedFrames() - presentedBefore, passes);
}

// With no host (or one shutting down that no longer waits) the clock still has to reach the end.
TEST_F(SceneTest, RunForEndsWhenNothingWaitsForFrames) {
    SetFrameHost(nullptr);
    const int32_t start = TestHost::Now();
    EXPECT_TRUE(scene->RunFor(100, {.update = true, .animate = true}));
    EXPECT_EQ(TestHost::Now() - start, 100);
    SetFrameHost(&host);
}

// Closing the window during a long wait ends the wait at once, whatever the wait was asked to do.
TEST_F(SceneTest, RunForEndsAtOnceWhenTheApplicationQuits) {
    struct Case {
        RunForOptions options;
        int32_t quitAfterUpdates;  // 0: quitting before the call
    };
    const Case cases[] = {
        {{.animate = true}, 0},
        {{.stopOnTap = true, .update = true, .animate = true}, 3},
        {{.processInput = true, .update = true}, 3},
    };
    for (const Case& c : cases) {
        host.quitting = c.quitAfterUpdates == 0;
        scene->updates = 0;
        scene->onUpdate = [&] {
            if (scene->updates == c.quitAfterUpdates) host.quitting = true;
        };
        const int32_t start = TestHost::Now();
        EXPECT_FALSE(scene->RunFor(7500, c.options));
        const int32_t frames = c.options.update ? c.quitAfterUpdates : 0;
        EXPECT_EQ(TestHost::Now() - start, frames * TestHost::kFramePeriod) << c.quitAfterUpdates;
    }
    host.quitting = false;
}

TEST_F(SceneTest, RunForWithInputHandsTapsToSpritesAndKeepsGoing) {
    Add(1, 5);
    scene->onUpdate = [&] {
        if (scene->updates == 3) host.Tap(5, 5);
    };
    EXPECT_TRUE(scene->RunFor(200, {.processInput = true, .update = true, .animate = true}));
    EXPECT_EQ(scene->log, (Lines{"down 5,5", "tap 5", "up 5,5"}));
}

TEST_F(SceneTest, AnimatorsAreSteppedOnlyOnceTheirStartHasPassedAndRetiredWithASecondFinish) {
    ProbeAnimator::Counts self, owner, future, unstarted;
    auto* finishesItself = new ProbeAnimator(&self, 2 * TestHost::kFramePeriod);
    auto* finishedByOwner = new ProbeAnimator(&owner, 100000);
    auto* startsLater = new ProbeAnimator(&future, 100000);
    auto* neverStarted = new ProbeAnimator(&unstarted, 0);
    for (Animator* a : {static_cast<Animator*>(finishesItself), static_cast<Animator*>(finishedByOwner),
                        static_cast<Animator*>(startsLater), static_cast<Animator*>(neverStarted)})
        scene->AddAnimator(a);
    const int32_t start = TestHost::Now();
    finishesItself->Start(start);
    finishedByOwner->Start(start);
    startsLater->Start(start + 100);

    scene->RunAnimators(false);  // start == now: nothing is due yet
    EXPECT_EQ(self.steps, 0);

    finishedByOwner->Finish();
    TestHost::Advance(TestHost::kFramePeriod);
    scene->RunAnimators(false);
    EXPECT_EQ(self.steps, 1);
    EXPECT_EQ(owner.steps, 0);     // finished before it was due: retired without a step
    EXPECT_EQ(owner.finishes, 2);  // the owner's, then the scene's
    EXPECT_TRUE(owner.destroyed);

    TestHost::Advance(TestHost::kFramePeriod);
    scene->RunAnimators(false);
    EXPECT_EQ(self.steps, 2);
    EXPECT_EQ(self.finishes, 2);
    EXPECT_TRUE(self.destroyed);

    AdvanceClockTo(start + 100);
    scene->RunAnimators(false);
    EXPECT_EQ(future.steps, 0);  // its start tick is not earlier than now yet
    TestHost::Advance(1);
    scene->RunAnimators(false);
    EXPECT_EQ(future.steps, 1);
    EXPECT_EQ(future.lastStepAt, start + 101);

    EXPECT_EQ(unstarted.steps, 0);
    EXPECT_EQ(scene->Animators().Count(), 2);
    // The two left go now, while the counts they write to on destruction still exist.
    scene->RemoveAnimator(startsLater);
    scene->RemoveAnimator(neverStarted);
    EXPECT_TRUE(future.destroyed && unstarted.destroyed);
}

TEST_F(SceneTest, DestroyingASceneReleasesSpritesOnceAndFinishesAnimatorsOnce) {
    auto* doomed = host.Register<RecordingScene>(2);
    host.Push(2);  // current while it is destroyed, as DestroyAllScenes makes it
    bool heldDestroyed = false, ownedDestroyed = false;
    auto* held = new ProbeSprite(0, 0, 1, 1, 10, 10, nullptr, &heldDestroyed);
    held->AddRef();  // the test's own reference
    doomed->AddSprite(held);
    doomed->AddSprite(new ProbeSprite(0, 0, 1, 2, 10, 10, nullptr, &ownedDestroyed));
    // The remover holds the sprite too and removes it from the current scene when it goes.
    doomed->RemoveSpriteAfter(held, 1000);
    ProbeAnimator::Counts counts;
    auto* probe = new ProbeAnimator(&counts, 1000);
    doomed->AddAnimator(probe);
    probe->StartNow();

    SceneStack::DestroyAllScenes();

    EXPECT_TRUE(ownedDestroyed);
    EXPECT_FALSE(heldDestroyed);
    EXPECT_EQ(held->RefCount(), 1);
    EXPECT_EQ(counts.finishes, 1);
    EXPECT_TRUE(counts.destroyed);
    held->Release(true);
    EXPECT_TRUE(heldDestroyed);
}

TEST_F(SceneTest, RemoveSpriteAfterRemovesTheSpriteOnceTheDelayHasPassed) {
    bool destroyed = false;
    auto* sprite = new ProbeSprite(0, 0, 1, 1, 10, 10, nullptr, &destroyed);
    scene->AddSprite(sprite);
    scene->RemoveSpriteAfter(sprite, 100);
    host.RunFrames(100 / TestHost::kFramePeriod);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(scene->Sprites().Count(), 1);
    host.RunFrames(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scene->Sprites().Count(), 0);
    EXPECT_EQ(scene->Animators().Count(), 0);
}

}  // namespace
