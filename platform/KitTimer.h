// KitTimer: the graphics kit's frame timer.
//
// Provides: StartTimer (frames per second; restarts the frame count from now) and
// WaitForNextFrame, which waits until the next frame's time and answers kKitOk, or answers
// kKitFrameLate at once when that time has already passed (the count then restarts from now).
// Frame times are start + n * 1000 / rate, so no rounding drifts. Under the virtual clock the
// wait moves the clock to the frame time (AdvanceClockTo) and is never late.
// Leaves out: vertical sync.
#pragma once

#include <cstdint>

#include "platform/KitTypes.h"

class KitTimer {
public:
    // Starts frames at `framesPerSecond` (1..1000); kKitFail for any other rate.
    KitResult StartTimer(int32_t framesPerSecond);
    // Waits for the next frame; kKitOk, kKitFrameLate, or kKitFail when not started.
    KitResult WaitForNextFrame();
    // The rate last started (0 before the first start).
    int32_t Rate() const { return m_rate; }

    // Tests: the next `count` waits (of any timer) report kKitFrameLate after waiting as usual.
    static void InjectLateFrames(int32_t count);

private:
    int32_t m_rate = 0;
    int32_t m_startTick = 0;
    int64_t m_frame = 0;
};
