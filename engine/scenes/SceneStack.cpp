// SceneStack: the registry of every scene object, the stack of open scenes, the current scene and
// the pending switch.
//
// Used from the loop thread, apart from registration before and after the loop runs. The window
// thread reads the current scene to hand it keys, so that pointer is atomic; stylus events and
// typed characters go through QueueInput, which finds the scene under the InputLock (see
// g_inputTarget).
#include "engine/scenes/SceneStack.h"

#include <atomic>
#include <memory>

#include "base/PtrArray.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/InputEvent.h"
#include "engine/scenes/Scene.h"

namespace {

// Created by the first registration and freed when the last scene leaves it. A handle that is
// null until then, so that scenes registered by static initialisers elsewhere never meet an
// unconstructed array. The registry owns every scene listed in it: a scene enters it through
// RegisterScene's unique_ptr and leaves through UnregisterScene's or DestroyAllScenes.
std::unique_ptr<PtrArray<Scene*>> g_registry;
std::atomic<Scene*> g_current{nullptr};
int32_t g_pendingId = 0;
// Where QueueInput puts events: the current scene once it is active (shown), or null while
// there is none, while the current scene has not been activated yet (start-up, a switch, the
// scenes being loaded) and while scenes are being destroyed. Read and written only under the
// InputLock, so the loop thread cannot delete a scene while the window thread is queueing on it,
// and input never lands on a scene that is not shown.
Scene* g_inputTarget = nullptr;
bool g_inputClosed = false;

// Every change of the current scene goes through here.
void SetCurrent(Scene* scene) {
    g_current.store(scene, std::memory_order_release);
    SceneStack::RetargetInput();
}

// The open scenes, bottom first; built on first use for the same reason as the registry.
PtrArray<Scene*>& Stack() {
    static PtrArray<Scene*> stack;
    return stack;
}

void FreeRegistryIfEmpty() {
    if (g_registry && g_registry->IsEmpty()) g_registry.reset();
}

}  // namespace

namespace SceneStack {

void RegisterScene(std::unique_ptr<Scene> scene) {
    if (!scene) return;
    if (!g_registry) g_registry = std::make_unique<PtrArray<Scene*>>();
    g_registry->Append(scene.release());
}

std::unique_ptr<Scene> UnregisterScene(Scene* scene) {
    if (!g_registry || !g_registry->Remove(scene)) return nullptr;
    FreeRegistryIfEmpty();
    return std::unique_ptr<Scene>(scene);
}

// The first match in registration order.
Scene* FindScene(int32_t id) {
    if (!g_registry) return nullptr;
    for (Scene* scene : *g_registry)
        if (scene->Id() == id) return scene;
    return nullptr;
}

Scene* CurrentScene() {
    return g_current.load(std::memory_order_acquire);
}

// The scene below stays as it is: neither deactivated nor popped.
bool PushScene(int32_t id) {
    Scene* scene = FindScene(id);
    if (!scene) return false;
    SetCurrent(scene);
    Stack().Append(scene);
    return true;
}

void RetargetInput() {
    Scene* scene = CurrentScene();
    InputLock lock;
    g_inputTarget = !g_inputClosed && scene && scene->IsActive() ? scene : nullptr;
}

bool QueueInput(int32_t type, int32_t x, int32_t y) {
    InputLock lock;
    if (!g_inputTarget) return false;
    g_inputTarget->QueueWindowEvent(type, x, y);
    return true;
}

// The switch itself happens when the application closes the leaving scene next frame.
int32_t SwitchTo(int32_t id) {
    g_pendingId = id;
    if (Scene* current = CurrentScene()) current->SetLeaving(true);
    return 1;
}

// Deactivates and pops the current scene, then opens the pending one or returns to the one below.
int32_t CloseCurrent() {
    Scene* closing = CurrentScene();
    if (!closing) return 0;
    closing->DoDeactivate();
    PtrArray<Scene*>& stack = Stack();
    if (!stack.IsEmpty()) stack.RemoveAt(stack.Count() - 1);

    if (g_pendingId != 0) {
        const int32_t id = g_pendingId;
        g_pendingId = 0;
        if (PushScene(id)) return 0;
    }
    if (stack.IsEmpty()) {
        SetCurrent(nullptr);
        return 0;
    }
    // The scene below was never deactivated: what was queued on it before the scene above opened
    // belongs to that earlier moment and goes.
    Scene* below = stack[stack.Count() - 1];
    below->DiscardInput();
    SetCurrent(below);
    return below->Resume();
}

// Each scene is current while it loads, so that whatever it builds lands on itself.
void LoadAllScenes() {
    if (!g_registry) return;
    Scene* previous = CurrentScene();
    for (int32_t i = 0; i < g_registry->Count(); ++i) {
        Scene* scene = (*g_registry)[i];
        SetCurrent(scene);
        if (!scene->IsLoaded()) scene->DoLoad();
    }
    SetCurrent(previous);
}

// Each scene is current while it unloads and is destroyed. The destroyed scenes leave the registry
// and the stack as well, so that nothing points at them afterwards.
void DestroyAllScenes() {
    {
        InputLock lock;
        g_inputClosed = true;
    }
    while (g_registry && !g_registry->IsEmpty()) {
        Scene* scene = (*g_registry)[0];
        SetCurrent(scene);
        if (scene->IsLoaded()) scene->DoUnload();
        g_registry->RemoveAt(0);
        std::unique_ptr<Scene> destroyed(scene);
    }
    FreeRegistryIfEmpty();
    Stack().Clear();
    g_pendingId = 0;
    {
        InputLock lock;
        g_inputClosed = false;
    }
    SetCurrent(nullptr);
    ClearResourceCaches();
}

int32_t RegisteredCount() {
    return g_registry ? g_registry->Count() : 0;
}

int32_t OpenCount() {
    return Stack().Count();
}

int32_t PendingId() {
    return g_pendingId;
}

}  // namespace SceneStack
