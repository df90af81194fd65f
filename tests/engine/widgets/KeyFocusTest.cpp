// Tests of moving through a screen by keys: the focus frame's coming and going, activation and
// the way back as taps, the grid arrows, the controls card's share of the input, and keys that
// stand for taps in waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/widgets/KeyFocus.h"
#include "platform/KitInput.h"
#include "platform/KitTypes.h"
#include "platform/WindowMessages.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// A screen with three buttons in a column (tags 1, 2, 3) and a back button (tag 9).
class FocusScene : public RecordingScene {
public:
    FocusScene() : RecordingScene(1) {}
    void KeyDown(int32_t key, const KitKeyList* keys) override {
        if (!focus.KeyDown(key, keys)) RecordingScene::KeyDown(key, keys);
    }
    bool InterceptInput(const InputEvent& event) override { return focus.Intercept(event); }
    bool KeyActsAsTap(int32_t key) const override { return key == 'T'; }

    KeyFocus focus;
};

class KeyFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = host.Register<FocusScene>();
        host.Push(1);
        host.Frame();
        for (int32_t tag : {1, 2, 3}) buttons.push_back(Button(20, 20 * tag, tag));
        back = Button(200, 10, 9);
        scene->focus.Attach(scene, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
        for (ProbeSprite* b : buttons) scene->focus.Add(b);
        scene->focus.SetBack(back);
        scene->focus.SetControls(u"Controls\nOne line");
        scene->log.clear();
    }
    void TearDown() override { scene->focus.Detach(); }

    ProbeSprite* Button(int32_t x, int32_t y, int32_t tag) {
        auto* sprite = new ProbeSprite(x, y, 5, tag, 30, 10);
        scene->AddSprite(sprite);
        return sprite;
    }
    void Key(int32_t key) {
        scene->QueueKey(key, true);
        scene->QueueKey(key, false);
        host.Frame();
    }
    // What the scene's own handlers saw, without the key ups.
    Lines Seen() {
        Lines seen;
        for (const std::string& line : scene->log)
            if (line.rfind("key up", 0) != 0) seen.push_back(line);
        scene->log.clear();
        return seen;
    }
    int32_t FocusedTag() const {
        return scene->focus.FrameShown() && scene->focus.Focused() ? scene->focus.Focused()->tag : 0;
    }

    TestHost host;
    FocusScene* scene = nullptr;
    std::vector<ProbeSprite*> buttons;
    ProbeSprite* back = nullptr;
};

TEST_F(KeyFocusTest, TheFrameComesWithTheFirstNavigationKeyAndGoesAtTheNextRealTap) {
    const int32_t spritesBefore = scene->Sprites().Count();
    EXPECT_FALSE(scene->focus.FrameShown());
    Key(VK_RETURN);
    EXPECT_EQ(Seen(), Lines{"key down 13"}) << "no frame, nothing focused: Enter is the screen's own";
    Key(VK_DOWN);
    EXPECT_EQ(FocusedTag(), 1) << "the first key only shows the focus";
    EXPECT_EQ(scene->Sprites().Count(), spritesBefore + 1) << "the frame joins the sprites while shown";
    Key(VK_DOWN);
    Key(VK_TAB);
    EXPECT_EQ(FocusedTag(), 3);
    Key(VK_DOWN);
    EXPECT_EQ(FocusedTag(), 1) << "round from the last to the first";
    KitInput::SetKeyState(VK_SHIFT, true);  // as the window keeps it while Shift is held
    Key(VK_TAB);
    KitInput::SetKeyState(VK_SHIFT, false);
    EXPECT_EQ(FocusedTag(), 3) << "Shift+Tab goes back";
    Key(VK_UP);
    EXPECT_EQ(FocusedTag(), 2);
    // Enter taps the focused button; its own tap keeps the frame.
    Key(VK_RETURN);
    EXPECT_EQ(Seen(), (Lines{"down 34,44", "tap 2", "up 34,44"}));
    EXPECT_EQ(FocusedTag(), 2);
    // A hidden item is passed over.
    buttons[2]->visible = false;
    Key(VK_DOWN);
    EXPECT_EQ(FocusedTag(), 1);
    // The stylus hides the frame, and the next key shows it where it was.
    host.Tap(210, 15);
    host.Frame();
    EXPECT_FALSE(scene->focus.FrameShown());
    EXPECT_EQ(scene->Sprites().Count(), spritesBefore);
    Seen();
    Key(VK_DOWN);
    EXPECT_EQ(FocusedTag(), 1);
}

TEST_F(KeyFocusTest, EscapeTapsTheWayBackAndSpaceTapsUnlessTheScreenTypes) {
    Key(VK_ESCAPE);
    EXPECT_EQ(Seen(), (Lines{"down 214,14", "tap 9", "up 214,14"})) << "with or without the frame";
    Key(VK_DOWN);
    Key(VK_SPACE);
    EXPECT_EQ(Seen(), (Lines{"down 34,24", "tap 1", "up 34,24"}));

    scene->focus.Attach(scene, KeyFocus::SpaceKey::kTypes, KeyFocus::Arrows::kList);
    for (ProbeSprite* b : buttons) scene->focus.Add(b);
    Key(VK_DOWN);
    Key(VK_SPACE);
    EXPECT_EQ(Seen(), Lines{"key down 32"});
    scene->focus.SetBack(nullptr);
    Key(VK_ESCAPE);
    EXPECT_EQ(Seen(), Lines{"key down 27"}) << "no way back: the key is the screen's";
}

TEST_F(KeyFocusTest, GridArrowsGoToTheNearestItemInTheirDirection) {
    // Two rows of three keys; the keyboard-like grid.
    scene->focus.Attach(scene, KeyFocus::SpaceKey::kTypes, KeyFocus::Arrows::kGrid);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t column = 0; column < 3; ++column)
            scene->focus.Add(Button(100 + 20 * column + 5 * row, 200 + 15 * row, 10 * (row + 1) + column));
    Key(VK_RIGHT);
    EXPECT_EQ(FocusedTag(), 10);
    const struct {
        int32_t key;
        int32_t tag;
    } steps[] = {{VK_RIGHT, 11}, {VK_RIGHT, 12}, {VK_RIGHT, 12}, {VK_DOWN, 22}, {VK_LEFT, 21},
                 {VK_UP, 11},    {VK_LEFT, 10},  {VK_DOWN, 20},  {VK_DOWN, 20}};
    for (const auto& step : steps) {
        Key(step.key);
        EXPECT_EQ(FocusedTag(), step.tag) << "after key " << step.key;
    }
}

TEST_F(KeyFocusTest, TheControlsCardOpensOnF1AndTheKeyOrTapThatClosesItReachesNothing) {
    const int32_t spritesBefore = scene->Sprites().Count();
    Key(VK_F1);
    EXPECT_GT(scene->Sprites().Count(), spritesBefore + 1) << "the panel and its lines";
    Key('A');
    EXPECT_EQ(scene->Sprites().Count(), spritesBefore);
    Key(VK_F1);
    scene->QueueStylusDown(34, 24);
    scene->QueueStylusMove(35, 24);
    scene->QueueStylusUp(35, 24);
    host.Frame();
    EXPECT_EQ(scene->Sprites().Count(), spritesBefore);
    EXPECT_EQ(Seen(), Lines{}) << "neither the keys nor the tap reached the screen";
    host.Tap(34, 24);
    host.Frame();
    EXPECT_EQ(Seen(), (Lines{"down 34,24", "tap 1", "up 34,24"})) << "the next tap is the screen's again";
}

TEST_F(KeyFocusTest, AKeyThatStandsForATapStopsAWaitAndIsThrownAwayAsTheTapWouldBe) {
    scene->updates = 0;
    bool queued = false;
    scene->onUpdate = [&] {
        if (scene->updates == 3 && !queued) {
            queued = true;
            scene->QueueKey('X', true);  // not a tap here: it waits for the handlers
            scene->QueueKey('T', true);
        }
    };
    const int32_t start = TestHost::Now();
    EXPECT_FALSE(scene->RunFor(500, {.stopOnTap = true, .update = true, .animate = true}));
    EXPECT_EQ(TestHost::Now() - start, 3 * TestHost::kFramePeriod);
    EXPECT_FALSE(scene->TapPending());
    scene->ProcessInput();
    EXPECT_EQ(Seen(), Lines{}) << "a wait without input throws away the whole queue, as for a tap";

    // stopOnKey: a real tap neither stops the wait nor survives it; the key does stop it.
    scene->updates = 0;
    queued = false;
    scene->onUpdate = [&] {
        if (scene->updates == 2) host.Tap(34, 24);
        if (scene->updates == 4) scene->QueueKey('T', true);
    };
    EXPECT_FALSE(scene->RunFor(500, {.update = true, .animate = true, .stopOnKey = true}));
    EXPECT_FALSE(scene->TapPending());
}

}  // namespace
