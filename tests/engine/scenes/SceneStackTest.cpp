// Scene stack tests: switching through frames, closing back to the scene below, loading and
// destroying every scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/scenes/InputEvent.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

TEST(SceneStackTest, FramesLoadActivateAndSwitchAtTheStartOfTheNextFrame) {
    Lines journal;  // outlives the host, which destroys the scenes that write to it
    TestHost host;
    auto* menu = host.Register<RecordingScene>(1, &journal);
    auto* game = host.Register<RecordingScene>(2, &journal);
    ASSERT_TRUE(host.Push(1));
    host.Frame();
    EXPECT_EQ(journal, (Lines{"1:load", "1:activate"}));
    EXPECT_EQ(menu->updates, 1);

    EXPECT_EQ(SceneStack::SwitchTo(2), 1);
    EXPECT_EQ(SceneStack::PendingId(), 2);
    EXPECT_TRUE(menu->IsLeaving());
    EXPECT_EQ(SceneStack::CurrentScene(), menu);  // nothing happens before the next frame

    host.Frame();  // closes the menu and opens the game, drawing nothing
    EXPECT_EQ(SceneStack::CurrentScene(), game);
    EXPECT_EQ(SceneStack::OpenCount(), 1);
    EXPECT_EQ(SceneStack::PendingId(), 0);
    EXPECT_EQ(menu->updates, 1);
    EXPECT_FALSE(menu->IsActive());
    host.Frame();
    EXPECT_EQ(game->updates, 1);

    SceneStack::SwitchTo(1);
    host.RunFrames(2);  // back to the menu: activated again, not loaded again
    EXPECT_EQ(journal, (Lines{"1:load", "1:activate", "1:deactivate", "2:load", "2:activate", "2:deactivate",
                              "1:activate"}));
    EXPECT_FALSE(menu->IsLeaving());
    EXPECT_EQ(menu->updates, 2);
}

// A switch that opens nothing (an unregistered id, or 0, which means "no switch") returns to the
// scene below; with nothing below there is no current scene.
class SceneStackCloseTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(SceneStackCloseTest, SwitchThatOpensNothingReturnsToTheSceneBelow) {
    TestHost host;
    auto* below = host.Register<RecordingScene>(1);
    auto* above = host.Register<RecordingScene>(2);
    below->resumeResult = 42;
    host.Push(1);
    host.Frame();
    host.Push(2);
    host.Frame();
    below->log.clear();

    SceneStack::SwitchTo(GetParam());
    EXPECT_EQ(SceneStack::CloseCurrent(), 42);
    EXPECT_EQ(SceneStack::CurrentScene(), below);
    EXPECT_EQ(SceneStack::OpenCount(), 1);
    EXPECT_EQ(below->log, (Lines{"resume"}));
    EXPECT_EQ(above->log.back(), "deactivate");
    EXPECT_EQ(SceneStack::PendingId(), 0);

    SceneStack::SwitchTo(GetParam());
    EXPECT_EQ(SceneStack::CloseCurrent(), 0);
    EXPECT_EQ(SceneStack::CurrentScene(), nullptr);
    EXPECT_EQ(SceneStack::OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(UnregisteredAndZero, SceneStackCloseTest, ::testing::Values(77, 0));

TEST(SceneStackTest, FindAndPushUseTheFirstRegisteredSceneWithTheId) {
    TestHost host;
    auto* first = host.Register<RecordingScene>(3);
    host.Register<RecordingScene>(3);
    EXPECT_EQ(SceneStack::FindScene(3), first);
    EXPECT_EQ(SceneStack::FindScene(4), nullptr);

    EXPECT_FALSE(SceneStack::PushScene(4));
    EXPECT_EQ(SceneStack::CurrentScene(), nullptr);
    EXPECT_TRUE(SceneStack::PushScene(3));
    EXPECT_EQ(SceneStack::CurrentScene(), first);
    EXPECT_TRUE(SceneStack::PushScene(3));  // pushing does not deactivate or pop the one below
    EXPECT_EQ(SceneStack::OpenCount(), 2);
}

TEST(SceneStackTest, LoadAllScenesLoadsEachUnloadedSceneWhileItIsCurrent) {
    TestHost host;
    auto* a = host.Register<RecordingScene>(1);
    auto* b = host.Register<RecordingScene>(2);
    auto* c = host.Register<RecordingScene>(3);
    host.Push(2);
    host.Frame();

    SceneStack::LoadAllScenes();

    EXPECT_TRUE(a->IsLoaded() && b->IsLoaded() && c->IsLoaded());
    EXPECT_TRUE(a->loadedWhileCurrent && c->loadedWhileCurrent);
    EXPECT_EQ(b->log, (Lines{"load", "activate"}));  // not loaded a second time
    EXPECT_EQ(SceneStack::CurrentScene(), b);
}

TEST(SceneStackTest, DestroyAllScenesUnloadsTheLoadedOnesAndLeavesNothingBehind) {
    Lines journal;  // outlives the host, which destroys the scenes that write to it
    TestHost host;
    host.Register<RecordingScene>(1, &journal);
    host.Register<RecordingScene>(2, &journal);
    host.Push(1);
    host.Frame();
    journal.clear();

    SceneStack::DestroyAllScenes();

    EXPECT_EQ(journal, (Lines{"1:unload", "1:destroyed", "2:destroyed"}));
    EXPECT_EQ(SceneStack::RegisteredCount(), 0);
    EXPECT_EQ(SceneStack::OpenCount(), 0);
    EXPECT_EQ(SceneStack::CurrentScene(), nullptr);
    EXPECT_EQ(SceneStack::FindScene(1), nullptr);

    // The registry is built again by the next registration and freed by the last unregistration.
    // Unregistering hands the scene back to the caller.
    auto later = std::make_unique<RecordingScene>(5);
    RecordingScene* registered = later.get();
    SceneStack::RegisterScene(std::move(later));
    EXPECT_EQ(SceneStack::FindScene(5), registered);
    std::unique_ptr<Scene> back = SceneStack::UnregisterScene(registered);
    EXPECT_EQ(back.get(), registered);
    EXPECT_EQ(SceneStack::RegisteredCount(), 0);
    EXPECT_EQ(SceneStack::UnregisterScene(registered), nullptr) << "no longer registered";
}

// A scene that tries to queue input while it is being unloaded, as the window thread might.
class QueueWhileUnloadingScene : public RecordingScene {
public:
    QueueWhileUnloadingScene(int32_t id, bool* queued) : RecordingScene(id), m_queued(queued) {}
    void Unload() override { *m_queued = SceneStack::QueueInput(kInputMove, 1, 1); }

private:
    bool* m_queued;
};

TEST(SceneStackTest, QueuedInputReachesTheCurrentSceneButNeverOneBeingDestroyed) {
    TestHost host;
    EXPECT_FALSE(SceneStack::QueueInput(kInputDown, 5, 6)) << "no current scene";
    bool queuedWhileUnloading = true;
    auto* scene = host.Register<QueueWhileUnloadingScene>(1, &queuedWhileUnloading);
    host.Push(1);
    EXPECT_FALSE(SceneStack::QueueInput(kInputDown, 5, 6)) << "the scene is not shown yet";
    host.Frame();
    EXPECT_TRUE(SceneStack::QueueInput(kInputMove, 5, 6));
    EXPECT_TRUE(SceneStack::QueueInput(kInputChar, 'q', 0));
    EXPECT_TRUE(SceneStack::QueueInput(kInputKeyDown, 13, 0));
    host.Frame();
    EXPECT_EQ(scene->log, (Lines{"load", "activate", "move 5,6", "char 113", "key down 13"}));

    SceneStack::DestroyAllScenes();
    EXPECT_FALSE(queuedWhileUnloading);
    EXPECT_FALSE(SceneStack::QueueInput(kInputMove, 1, 1));

    // Another thread queueing all the while scenes come and go never reaches a deleted one
    // (AddressSanitizer would say so).
    std::atomic<bool> stop{false};
    std::thread window([&stop] {
        while (!stop.load()) SceneStack::QueueInput(kInputMove, 2, 3);
    });
    for (int32_t round = 0; round < 200; ++round) {
        host.Register<RecordingScene>(1);
        host.Register<RecordingScene>(2);
        host.Push(1);
        host.Frame();
        SceneStack::DestroyAllScenes();
    }
    stop.store(true);
    window.join();
}

// Input belongs to the moment it was made: what was queued on a scene before it closed, or before
// the scene above it opened, and what arrives while no scene is shown, is never handled later.
TEST(SceneStackTest, InputFromAnEarlierVisitOrWhileNoSceneIsShownIsNeverHandled) {
    TestHost host;
    auto* menu = host.Register<RecordingScene>(1);
    auto* help = host.Register<RecordingScene>(2);
    auto downs = [](const RecordingScene* scene) {
        return std::count_if(scene->log.begin(), scene->log.end(),
                             [](const std::string& line) { return line.rfind("down", 0) == 0; });
    };
    host.Push(1);
    host.Frame();

    // A tap that arrives after the menu asked to leave, then one between the switch and the
    // help screen's first frame.
    SceneStack::SwitchTo(2);
    EXPECT_TRUE(SceneStack::QueueInput(kInputDown, 7, 8));
    host.Frame();  // closes the menu, opens help
    EXPECT_FALSE(SceneStack::QueueInput(kInputDown, 9, 9)) << "help is not shown yet";
    host.Frame();  // help activated
    SceneStack::SwitchTo(1);
    host.RunFrames(3);  // back on the menu
    EXPECT_EQ(SceneStack::CurrentScene(), menu);
    EXPECT_EQ(downs(menu), 0) << "the tap of the earlier visit fired";
    EXPECT_EQ(downs(help), 0);

    // A tap queued on the menu just before help is pushed over it is gone when help closes.
    menu->QueueStylusDown(3, 4);
    host.Push(2);
    host.Frame();
    help->SetLeaving(true);
    host.RunFrames(2);
    EXPECT_EQ(SceneStack::CurrentScene(), menu);
    EXPECT_EQ(downs(menu), 0) << "the tap from before help opened fired";
    // And new input reaches the menu again.
    EXPECT_TRUE(SceneStack::QueueInput(kInputDown, 5, 5));
    host.Frame();
    EXPECT_EQ(downs(menu), 1);
}

}  // namespace
