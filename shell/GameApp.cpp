// GameApp: the game's application class over the scene stack.
#include "shell/GameApp.h"

#include <atomic>

#include "engine/scenes/InputEvent.h"
#include "engine/scenes/ReplayWatch.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "game/ReplayOverlay.h"
#include "platform/WindowMessages.h"
#include "settings/JoinLink.h"

namespace {

std::atomic<bool> g_startPending{true};
std::atomic<int32_t> g_firstScene{SceneIds::kStart};

// A watched replay takes the keys and the taps on its strip; the game's own input is the
// replay's (FrameClock drops the window's).
bool WatchKey(int32_t key) {
    if (!ReplayWatch::Active()) return false;
    if (key == 'P' || key == VK_SPACE) ReplayWatch::TogglePause();
    if (key >= '1' && key <= '4') ReplayWatch::SetSpeed(key - '1');
    if (key == VK_ESCAPE) ReplayWatch::Leave();
    return true;
}

bool WatchTap(int32_t x, int32_t y) {
    if (!ReplayWatch::Active()) return false;
    if (y >= ReplayOverlay::kHeight) return true;
    const ReplayOverlay::Command command = ReplayOverlay::CommandAt(x);
    if (command == ReplayOverlay::Command::kPause)
        ReplayWatch::TogglePause();
    else
        ReplayWatch::SetSpeed(static_cast<int32_t>(command) - 1);
    return true;
}

// A join passed on by a later start takes the player to the tournament screen from the screens
// that hold nothing unfinished: not from a game (it waits for the game's end), a new record's
// name, the intro, or the tournament screen itself (which takes the join on its own).
bool JoinShowsFrom(int32_t sceneId) {
    return sceneId == SceneIds::kMenu || sceneId == SceneIds::kHelp || sceneId == SceneIds::kHallOfFame ||
           sceneId == SceneIds::kOptions;
}

}  // namespace

GameApp::GameApp(const AppConfig& config, const RunOptions& options) : AppFrame(config, options) {
    // A fresh application starts with scene 0, also when a process runs more than one.
    g_startPending.store(true);
}

void GameApp::SetFirstScene(int32_t id) {
    g_firstScene.store(id);
}

bool GameApp::StartPending() {
    return g_startPending.load();
}

int32_t GameApp::OnFrame(KitSurface* backBuffer, uint32_t frameFlags) {
    (void)frameFlags;
    if (g_startPending.load()) {
        if (!SceneStack::PushScene(g_firstScene.load())) {
            SceneStack::DestroyAllScenes();
            Quit();
        }
        g_startPending.store(false);
    }
    m_lastDrawn = nullptr;
    Scene* scene = SceneStack::CurrentScene();
    if (!scene) return 0;
    if (!scene->IsLoaded()) scene->DoLoad();
    if (!scene->IsActive()) scene->DoActivate();
    if (scene->IsLeaving()) {
        SceneStack::CloseCurrent();
        if (!SceneStack::CurrentScene()) {
            SceneStack::DestroyAllScenes();
            Quit();
        }
        return 0;
    }
    if (JoinLink::Pending() && JoinShowsFrom(scene->Id())) {
        scene->SetLeaving(true);
        SceneStack::SwitchTo(SceneIds::kTournaments);
        return 0;
    }
    scene->RunFrame(backBuffer);
    m_lastDrawn = scene;
    return 0;
}

bool GameApp::FrameIsIdle() {
    const Scene* scene = SceneStack::CurrentScene();
    return !g_startPending.load() && scene && scene == m_lastDrawn && SceneStack::PendingId() == 0 &&
           scene->IsQuiet();
}

// Every kind of input is queued through the scene stack, which finds the current scene under the
// InputLock, so that an event never lands on a scene the frame loop is destroying, and every
// handler runs on the frame loop. The key list is read again when the key is handled.
int32_t GameApp::OnKeyDown(int32_t key, const KitKeyList* keys) {
    (void)keys;
    if (WatchKey(key)) return 0;
    SceneStack::QueueInput(kInputKeyDown, key, 0);
    return 0;
}

int32_t GameApp::OnKeyUp(int32_t key, const KitKeyList* keys) {
    (void)keys;
    SceneStack::QueueInput(kInputKeyUp, key, 0);
    return 0;
}

int32_t GameApp::OnStylusDown(int32_t x, int32_t y) {
    if (WatchTap(x, y)) return 0;
    SceneStack::QueueInput(kInputDown, x, y);
    return 0;
}

int32_t GameApp::OnStylusUp(int32_t x, int32_t y) {
    SceneStack::QueueInput(kInputUp, x, y);
    return 0;
}

int32_t GameApp::OnStylusDoubleClick(int32_t x, int32_t y) {
    return OnStylusDown(x, y);
}

int32_t GameApp::OnStylusMove(int32_t x, int32_t y) {
    SceneStack::QueueInput(kInputMove, x, y);
    return 0;
}

int32_t GameApp::OnWheel(int32_t steps) {
    if (steps != 0) SceneStack::QueueInput(kInputWheel, steps, 0);
    return 0;
}

int32_t GameApp::OnChar(int32_t character) {
    const bool printable = character >= 0x20 && !(character >= 0x7F && character < 0xA0);
    if (character != 8 && !printable) return 0;
    SceneStack::QueueInput(kInputChar, character, 0);
    return 0;
}
