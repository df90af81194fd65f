// ReplayWatch: the pace of a replay being watched in the window: its speed (1x, 2x, 4x, 8x),
// pause, and leaving it. The frame loop's waits follow the replay's own ticks, scaled by the
// speed, instead of the frame timer; paused, the loop waits without running a frame, so the
// game's logic never runs a frame it did not run when it was played.
//
// Threads: the window thread turns keys and taps into requests (SetSpeed, TogglePause, Leave):
// atomics with that one writer. The frame loop reads them in WaitForNextFrame and Label.
// Verifying does not use it: there the frames do not wait at all.
#pragma once

#include <cstdint>

#include "base/WString.h"

class ReplayWatch {
public:
    static constexpr int32_t kSpeeds[] = {1, 2, 4, 8};

    // Watching starts (the frame loop, before the first frame of the replay) and ends.
    static void Begin();
    static void End();
    static bool Active();

    // Window thread: the speed index (0..3), pause or play, leave.
    static void SetSpeed(int32_t index);
    static void TogglePause();
    static void Leave();
    static bool LeaveRequested();

    // Frame loop: waits until the next replay frame is due at the speed, or while paused;
    // `redraw` is called now and then while paused (the overlay says so).
    static void WaitForNextFrame(void (*redraw)());
    // "2x", "paused" ... for the overlay.
    static WString Label();
};
