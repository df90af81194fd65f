// ReplayOverlay: the strip over the play screen while a replay is watched: the speed or
// "paused", and what the keys and taps do. Taps on the strip and the keys are taken on the
// window thread (GameApp) and handed to ReplayWatch; the overlay only shows its state.
#pragma once

#include <cstdint>

#include "base/WString.h"

class KitBitmapFont;
class Scene;

class ReplayOverlay {
public:
    // The strip's height from the top; taps in it are the overlay's (Command).
    static constexpr int32_t kHeight = 14;
    // What a tap at x on the strip asks: pause/play, or a speed index 0..3.
    enum class Command { kPause, kSpeed1, kSpeed2, kSpeed4, kSpeed8 };
    static Command CommandAt(int32_t x);

    // Adds the strip to the scene (which owns it from then on); it follows ReplayWatch.
    static void Show(Scene* scene, KitBitmapFont* font);

private:
    class Label;
};
