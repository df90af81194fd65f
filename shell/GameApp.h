// GameApp: the game's application class: drives the scene stack once per frame and hands keys,
// stylus events and typed characters to the current scene.
//
// Keys, stylus events and characters are all queued on the scene, under the same lock, and
// handled on the frame loop during its next frame.
#pragma once

#include "shell/AppFrame.h"

class Scene;

class GameApp : public AppFrame {
public:
    explicit GameApp(const AppConfig& config, const RunOptions& options = RunOptions());

    // StartPending pushes scene 0; then the current scene is loaded, activated, closed when it
    // is leaving, or run for one frame. With no scene left the application quits.
    int32_t OnFrame(KitSurface* backBuffer, uint32_t frameFlags) override;
    // Idle when the current scene is the one the last frame drew, nothing is pending for it
    // and it is quiet (Scene::IsQuiet): the next frame would draw the same picture.
    bool FrameIsIdle() override;
    int32_t OnKeyDown(int32_t key, const KitKeyList* keys) override;
    int32_t OnKeyUp(int32_t key, const KitKeyList* keys) override;
    int32_t OnStylusDown(int32_t x, int32_t y) override;
    int32_t OnStylusUp(int32_t x, int32_t y) override;
    // A double tap is just another tap.
    int32_t OnStylusDoubleClick(int32_t x, int32_t y) override;
    int32_t OnStylusMove(int32_t x, int32_t y) override;
    // Printable characters and backspace are queued for the scene's CharTyped.
    int32_t OnChar(int32_t character) override;
    // Queued for the current scene like the stylus.
    int32_t OnWheel(int32_t steps) override;

    // Whether the first frame is still to come (process-wide).
    static bool StartPending();
    // The scene the first frame pushes (scene 0 unless a replay is watched from the command line).
    static void SetFirstScene(int32_t id);

private:
    // The scene whose RunFrame drew the last frame; null after a frame that loaded, activated
    // or closed a scene instead.
    const Scene* m_lastDrawn = nullptr;
};
