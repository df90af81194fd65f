// TestHost: a frame host for scene tests, with the virtual clock and a 240 x 320 back buffer.
//
// Construct one per test (a fixture member is the usual place). It switches the process to the
// virtual clock (once: the virtual clock cannot be switched off again, so an executable that
// uses TestHost runs every test on it), registers itself as the FrameHost and owns the back
// buffer. Each presented frame advances the clock by kFramePeriod ms, so RunFor, waits and
// animators move in tests exactly as in the game. Frame() does what the application's frame step
// does with the current scene: load it if needed, activate it if needed, close it when it is
// leaving, otherwise run its frame; then present.
//
// On destruction every registered scene is unloaded and deleted (SceneStack::DestroyAllScenes,
// which also empties the resource caches) and the frame host is removed, so the next test starts
// with an empty scene stack. A session the scenes were given must outlive the host (declare it
// first). A stack left empty by Frame() stays empty: the
// application would quit there, a test just looks.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/scenes/FrameHost.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "platform/Clock.h"
#include "platform/KitSurface.h"
#include "platform/KitTypes.h"

class TestHost : public FrameHost {
public:
    // Milliseconds the virtual clock moves for every presented frame (50 frames a second).
    static constexpr int32_t kFramePeriod = 20;

    TestHost() {
        EnsureVirtualClock();
        m_backBuffer.CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight);
        SetFrameHost(this);
    }
    ~TestHost() override {
        SceneStack::DestroyAllScenes();
        if (GetFrameHost() == this) SetFrameHost(nullptr);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Switches to the virtual clock unless it is on already (safe to call any number of times).
    static void EnsureVirtualClock() {
        if (!IsVirtualClock()) EnableVirtualClock();
    }

    KitSurface* BackBuffer() override { return &m_backBuffer; }
    // What the application's quit flag says; a test sets `quitting` to play a closed window.
    bool IsQuitting() const override { return quitting; }
    bool quitting = false;

    // Counts the frame and moves the clock on by one frame period.
    void PresentFrame() override {
        ++m_presentedFrames;
        AdvanceClockTo(GetTickCount() + kFramePeriod);
    }

    // Creates a scene on the heap and registers it; the scene stack owns it from then on.
    template <typename S, typename... Args>
    S* Register(Args&&... args) {
        auto scene = std::make_unique<S>(std::forward<Args>(args)...);
        S* registered = scene.get();
        SceneStack::RegisterScene(std::move(scene));
        return registered;
    }

    // Pushes the scene with this id (as the program does with the start screen).
    bool Push(int32_t id) { return SceneStack::PushScene(id); }

    // One frame of the application's loop on the current scene, then present.
    void Frame() {
        if (Scene* scene = SceneStack::CurrentScene()) {
            if (!scene->IsLoaded()) scene->DoLoad();
            if (!scene->IsActive()) scene->DoActivate();
            if (scene->IsLeaving())
                SceneStack::CloseCurrent();
            else
                scene->RunFrame(&m_backBuffer);
        }
        PresentFrame();
    }
    void RunFrames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Frame();
    }

    // Queues a down and an up at (x, y) on the current scene (handled by the next frame).
    void Tap(int32_t x, int32_t y) {
        if (Scene* scene = SceneStack::CurrentScene()) {
            scene->QueueStylusDown(x, y);
            scene->QueueStylusUp(x, y);
        }
    }

    // Moves the virtual clock on by ms without drawing a frame.
    static void Advance(int32_t ms) { AdvanceClockTo(GetTickCount() + ms); }
    static int32_t Now() { return GetTickCount(); }

    KitSurface& Screen() { return m_backBuffer; }
    int32_t PresentedFrames() const { return m_presentedFrames; }
    // The colour word of the back buffer's pixel (as the kit reads it back).
    KitColor PixelAt(int32_t x, int32_t y) const {
        KitColor colour = 0;
        m_backBuffer.GetPixel(x, y, &colour);
        return colour;
    }

private:
    KitSurface m_backBuffer;
    int32_t m_presentedFrames = 0;
};
