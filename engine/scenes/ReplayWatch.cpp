// ReplayWatch: pacing a watched replay by its ticks.
#include "engine/scenes/ReplayWatch.h"

#include <atomic>

#include "engine/scenes/FrameClock.h"
#include "platform/Clock.h"

namespace {

std::atomic<bool> g_active{false};
// An index into kSpeeds, not the factor: 2 means 4x. g_baseSpeed holds the factor.
std::atomic<int32_t> g_speed{0};
std::atomic<bool> g_paused{false};
std::atomic<bool> g_leave{false};

// The frame loop's own: the replay tick and the real tick the pace is counted from.
int32_t g_baseReplayTick = 0;
int32_t g_baseRealTick = 0;
int32_t g_baseSpeed = 1;

constexpr int32_t kPausedStepMs = 50;
constexpr int32_t kMaxWaitMs = 1000;

}  // namespace

// Replaying must already have started, so that Tick gives the replay's held tick and not the live
// clock.
void ReplayWatch::Begin() {
    g_speed.store(0);
    g_paused.store(false);
    g_leave.store(false);
    g_baseReplayTick = FrameClock::Tick();
    g_baseRealTick = GetTickCount();
    g_baseSpeed = 1;
    g_active.store(true);
}

void ReplayWatch::End() {
    g_active.store(false);
}

bool ReplayWatch::Active() {
    return g_active.load() && FrameClock::Mode() == FrameClockMode::kReplaying;
}

// An index outside 0..3 is ignored, which keeps the lookups in kSpeeds within bounds.
void ReplayWatch::SetSpeed(int32_t index) {
    if (index >= 0 && index < 4) g_speed.store(index);
}

void ReplayWatch::TogglePause() {
    g_paused.store(!g_paused.load());
}

void ReplayWatch::Leave() {
    g_leave.store(true);
}

bool ReplayWatch::LeaveRequested() {
    return g_leave.load();
}

void ReplayWatch::WaitForNextFrame(void (*redraw)()) {
    if (g_leave.load()) {
        FrameClock::EndReplay();
        return;
    }
    // Paused: no frame runs; the time paused does not count.
    if (g_paused.load()) {
        redraw();
        while (g_paused.load() && !g_leave.load()) {
            SleepMs(kPausedStepMs);
            redraw();
        }
        if (g_leave.load()) FrameClock::EndReplay();
        // Counting restarts from here; otherwise the pause would look like lateness and the next
        // frames would run without waiting.
        g_baseReplayTick = FrameClock::Tick();
        g_baseRealTick = GetTickCount();
    }
    const int32_t speed = kSpeeds[g_speed.load()];
    // The new factor must not apply to time already played: 8000 ms into 1x, a switch to 8x would
    // give 8000 / 8 - 8000 = -7000 and a rush of frames.
    if (speed != g_baseSpeed) {
        g_baseReplayTick = FrameClock::Tick();
        g_baseRealTick = GetTickCount();
        g_baseSpeed = speed;
    }
    const size_t next = FrameClock::ReplayFrame() + 1;
    const int32_t nextTick = FrameClock::ReplayTickOf(next);
    // A frame 400 replay ms after the base is due after 100 real ms at 4x; with 70 gone, the wait
    // is 30. Counting from the base keeps rounding and late sleeps from adding up.
    int32_t wait =
        ElapsedTicks(nextTick, g_baseReplayTick) / speed - ElapsedTicks(GetTickCount(), g_baseRealTick);
    // A request does not cut the sleep short, so the cap also limits how long a pause or leave
    // waits to be noticed.
    if (wait > kMaxWaitMs) wait = kMaxWaitMs;
    if (wait > 0 && !g_leave.load()) SleepMs(wait);
}

WString ReplayWatch::Label() {
    if (g_paused.load()) return WString(u"paused");
    return WString::FromInt(kSpeeds[g_speed.load()]) + WString(u"x");
}
