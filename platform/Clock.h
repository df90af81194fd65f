// Clock: the platform tick count, sleeps and local time, real or virtual.
//
// Provides: GetTickCount (ms, held and compared as signed 32-bit), SleepMs, the local time
// broken down, and the virtual clock of scripted runs: once enabled, the tick count starts at a
// fixed value and advances only through SleepMs and AdvanceTo (which the frame timer calls while
// the frame loop waits for its next frame), so that a run is the same every time.
// The local time also comes as seconds since 1970-01-01 00:00 local time (score dates and
// tournament times) and back.
// Local time under the virtual clock starts at 2026-01-01 12:00:00 (or QUELLORBIT_TIME,
// "YYYY-MM-DD HH:MM:SS") and moves with the virtual ticks.
#pragma once

#include <cstdint>
#include <functional>

// The tick count at which a virtual clock starts.
constexpr int32_t kVirtualClockStart = 1000000;

// Milliseconds since some start; wraps like a 32-bit counter.
int32_t GetTickCount();

// Milliseconds from `since` to `now` on the wrapping tick count: the signed 32-bit difference,
// taken in unsigned arithmetic so that it cannot overflow. Negative when `now` is earlier.
constexpr int32_t ElapsedTicks(int32_t now, int32_t since) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
}
// The tick `ms` milliseconds after `tick` (before it for a negative ms), wrapping like the count.
constexpr int32_t TickAfter(int32_t tick, int32_t ms) {
    return static_cast<int32_t>(static_cast<uint32_t>(tick) + static_cast<uint32_t>(ms));
}

// Sleeps; under the virtual clock advances the tick count by ms instead (through the gate).
void SleepMs(int32_t ms);

// Switches to the virtual clock, starting at kVirtualClockStart. Call before any thread runs.
void EnableVirtualClock();
bool IsVirtualClock();

// Virtual clock only: moves the tick count forward to `tick` (never back), stopping at every
// tick the gate asks for first. Real clock: sleeps until then.
void AdvanceClockTo(int32_t tick);

// The tick of the frame a wait has just ended: the tick the last real-clock wait (AdvanceClockTo)
// waited for when it woke at most kWaitSlackMs after it, else now; never before the previous
// answer. Under the virtual clock simply the tick count. Handing the game's logic the frame's
// scheduled tick rather than the wake-up's lateness keeps recorded frames regular.
constexpr int32_t kWaitSlackMs = 4;
int32_t FrameWaitTick();

// The gate lets scripted input be handled before the clock passes the event's tick. Before the
// virtual clock moves from `now` towards `target`, it calls gate(now, target); the gate returns
// the tick the clock may reach now (<= target). When the gate returns a tick equal to `now`, it
// must have done its work (the clock then asks again). An empty function removes the gate.
void SetClockGate(std::function<int32_t(int32_t now, int32_t target)> gate);

struct LocalTime {
    int32_t year, month, day;  // month 1..12, day 1..31
    int32_t hour, minute, second;
    int32_t dayOfWeek;  // 0 = Sunday
    int32_t milliseconds;
};

// The local time now (real, or the virtual clock's date).
LocalTime GetLocalTime();

// Local time as seconds since 1970-01-01 00:00 local time, converted as mktime does with the
// daylight-saving state left to it; 0 when the year is before 1900.
int32_t LocalTimeSeconds();

// Seconds since 1970-01-01 00:00 local time broken down into local time (the inverse).
struct LocalDate {
    int32_t year, month, day, hour, minute, second;
};
LocalDate BreakDownLocalTime(int32_t seconds);
