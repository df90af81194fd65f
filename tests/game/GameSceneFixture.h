// GameSceneFixture: a game scene on the test frame host with its own registry hive, the scenes
// a game leaves for (menu, hall of fame, new record, tournaments) as stubs, and helpers to set up boards and
// to run the clock until the falling ball lands.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BoardPicture.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "game/DropAnimator.h"
#include "game/GameScene.h"
#include "game/Session.h"
#include "platform/RegistryTempHive.h"
#include "support/TestHost.h"
#include "tournament/CurrentTournament.h"

// A scene that only notes that it was opened.
class StubScene : public Scene {
public:
    explicit StubScene(int32_t id) : Scene(id) {}
    void Load() override {}
    void Unload() override {}
    void Activate() override { ++activations; }
    void Deactivate() override {}
    void Update() override {}
    int32_t activations = 0;
};

// The game scene with a hook into the pause loop, so that a test can look at the paused
// screen and queue the taps that end the pause.
class TestGameScene : public GameScene {
public:
    using GameScene::GameScene;
    void PauseLoop() override {
        if (onPause) onPause();
        GameScene::PauseLoop();
    }
    void ShowMessage(const WString& text, int32_t duration) override {
        messages.push_back(text.ToUtf8());
        GameScene::ShowMessage(text, duration);
    }
    std::function<void()> onPause;
    // Every centred message shown, oldest first.
    std::vector<std::string> messages;
};

class GameSceneFixture : public ::testing::Test {
protected:
    // Screen points of the buttons.
    static constexpr int32_t kPauseX = 215, kPauseY = 313;
    static constexpr int32_t kSoundX = 196, kSoundY = 313;
    static constexpr int32_t kExitX = 231, kExitY = 313;

    void SetUp() override {
        game = host.Register<TestGameScene>(session);
        menu = host.Register<StubScene>(SceneIds::kMenu);
        hallOfFame = host.Register<StubScene>(SceneIds::kHallOfFame);
        newRecord = host.Register<StubScene>(SceneIds::kNewRecord);
        tournaments = host.Register<StubScene>(SceneIds::kTournaments);
    }
    // Opens the game scene; its first frame starts level 1 and throws the first ball.
    void StartGame() {
        host.Push(SceneIds::kGame);
        host.Frame();
        ASSERT_FALSE(game->LevelOver());
        ASSERT_NE(game->CurrentDrop(), nullptr);
    }

    // Replaces the board (pictures included) while the first ball falls.
    void SetUpBoard(const std::vector<const char*>& rows) {
        SetBoard(game->GetBoard(), rows);
        game->SyncCellPictures();
    }

    // Taps and runs the frame that handles the tap.
    void TapNow(int32_t x, int32_t y) {
        host.Tap(x, y);
        host.Frame();
    }

    // Runs frames until the current drop has landed; the tick of the frame it landed in, or -1
    // after `limit` ms.
    int32_t RunUntilLanded(int32_t limit = 10000) {
        DropAnimator* drop = game->CurrentDrop();
        drop->AddRef();
        int32_t end = TestHost::Now() + limit;
        int32_t landedAt = -1;
        while (TestHost::Now() < end) {
            int32_t tick = TestHost::Now();
            host.Frame();
            if (drop->IsDone()) {
                landedAt = tick;
                break;
            }
        }
        drop->Release(true);
        return landedAt;
    }

    // Lands the current ball in its column at once (a tap on its own column after 250 ms).
    void DropNow() {
        while (TestHost::Now() - game->CurrentDrop()->startTick <= DropAnimator::kSlideDuration) host.Frame();
        DropAnimator* drop = game->CurrentDrop();
        int32_t x = drop->X() + 5;
        int32_t y = drop->CurrentY() < 58 ? 60 : drop->CurrentY() + 5;
        TapNow(x, y);
        ASSERT_NE(RunUntilLanded(100), -1) << "the ball did not land at once";
    }

    int32_t ThrowTick() const { return game->CurrentDrop()->startTick; }
    bool Leaving() const { return game->IsLeaving(); }
    int32_t PendingScene() const { return SceneStack::PendingId(); }

    // Outlives the scenes, which the host destroys.
    Session session;
    RegistryTempHive hive;
    TestHost host;
    TestGameScene* game = nullptr;
    StubScene* menu = nullptr;
    StubScene* hallOfFame = nullptr;
    StubScene* newRecord = nullptr;
    StubScene* tournaments = nullptr;
};
