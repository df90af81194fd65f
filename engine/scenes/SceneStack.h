// SceneStack: every scene object of the program, the stack of open scenes, the current scene
// and the pending switch.
//
// Scene ids: 0 start screen, 1 main menu, 2 game, 3 help, 4 hall of fame, 5 options,
// 9 tournaments, 100 new record. A pending id of 0 means no switch is pending, so scene 0 can
// only be opened by PushScene.
#pragma once

#include <cstdint>
#include <memory>

class Scene;

namespace SceneIds {
constexpr int32_t kStart = 0;
constexpr int32_t kMenu = 1;
constexpr int32_t kGame = 2;
constexpr int32_t kHelp = 3;
constexpr int32_t kHallOfFame = 4;
constexpr int32_t kOptions = 5;
constexpr int32_t kTournaments = 9;
constexpr int32_t kNewRecord = 100;
}  // namespace SceneIds

namespace SceneStack {

// Adds a scene to the registry (in registration order); the registry owns it from then on.
void RegisterScene(std::unique_ptr<Scene> scene);
// Removes a scene from the registry by identity and hands it back (null when it was not
// registered).
std::unique_ptr<Scene> UnregisterScene(Scene* scene);
// The first registered scene with this id, or null.
Scene* FindScene(int32_t id);
// The scene that receives frames and input, or null (read by the window thread too).
Scene* CurrentScene();
// Makes the scene with this id current and pushes it; false when none is registered.
bool PushScene(int32_t id);
// Window thread: queues a stylus event (kInputDown, kInputUp, kInputMove), a key (kInputKeyDown,
// kInputKeyUp, x the key) or a typed character (kInputChar, x the character) on the current
// scene once it is active. The scene is looked up under the
// InputLock, and DestroyAllScenes closes this door under the same lock before it deletes a
// scene, so an event is never queued on a scene that is being destroyed. False when there is
// no current scene (or scenes are being destroyed): the event is dropped.
bool QueueInput(int32_t type, int32_t x, int32_t y);
// Loop thread: makes the current scene the input target if it is active (none otherwise); called
// when the current scene changes and when a scene is activated.
void RetargetInput();
// Requests a switch at the start of the next frame: pending id := id, current leaving := 1.
int32_t SwitchTo(int32_t id);
// Closes the leaving current scene (see the scene stack rules); the new scene's Resume or 0.
int32_t CloseCurrent();
// Loads every registered scene, each current for the duration of its Load.
void LoadAllScenes();
// Unloads and deletes every registered scene, then clears the resource caches.
void DestroyAllScenes();
// Number of registered scenes and open scenes, and the pending id (for tests and shutdown).
int32_t RegisteredCount();
int32_t OpenCount();
int32_t PendingId();

}  // namespace SceneStack
