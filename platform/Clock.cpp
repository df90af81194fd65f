// Clock: the desktop tick count, sleeps and local time, real or virtual.
//
// The real clock reads std::chrono::steady_clock; the virtual clock is an atomic tick count that
// only AdvanceClockTo / SleepMs move. The clock gate (set by the script player) may hold the
// advancing thread until scripted input due at a tick has been handled by the window thread.
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Log.h"

namespace {

using Gate = std::function<int32_t(int32_t, int32_t)>;

std::atomic<bool> g_virtual{false};
std::atomic<int32_t> g_virtualTicks{kVirtualClockStart};

// The gate is swapped under a lock but called outside it (it may block for a while); a shared_ptr
// copy keeps it alive meanwhile without allocating on every frame.
std::mutex g_gateMutex;
std::shared_ptr<Gate> g_gate;

// The last real-clock wait's target and the last FrameWaitTick answer: the frame loop's own.
std::atomic<int32_t> g_lastWaitTarget{0};
std::atomic<bool> g_waitTargetSet{false};
std::atomic<int32_t> g_lastFrameTick{0};
std::atomic<bool> g_frameTickSet{false};

// Ticks compare as signed 32-bit differences, so the counter may wrap.

int32_t RealTicks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

std::shared_ptr<Gate> CurrentGate() {
    std::lock_guard<std::mutex> lock(g_gateMutex);
    return g_gate;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* year, int32_t* month, int32_t* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int32_t>(m);
    *day = static_cast<int32_t>(d);
}

bool IsValidDate(int y, int mo, int d, int h, int mi, int s) {
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        return false;
    int32_t cy, cm, cd;
    CivilFromDays(DaysFromCivil(y, mo, d), &cy, &cm, &cd);
    return cy == y && cm == mo && cd == d;  // rejects 2026-02-30 and the like
}

// Seconds of the virtual clock's starting date, counted like calendar seconds since 1970.
int64_t VirtualStartSeconds() {
    constexpr int64_t kDefault = 20454 * 86400LL + 12 * 3600;  // 2026-01-01 12:00:00
    const char* text = std::getenv("QUELLORBIT_TIME");
    if (!text || !*text) return kDefault;
    int y, mo, d, h, mi, s, used = 0;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) == 6 &&
        text[used] == '\0' && IsValidDate(y, mo, d, h, mi, s))
        return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;

    // Say so once per bad value rather than on every call.
    static std::mutex warnMutex;
    static std::string warned;
    std::lock_guard<std::mutex> lock(warnMutex);
    if (warned != text) {
        warned = text;
        LogMessage(LogLevel::kWarning,
                   "QUELLORBIT_TIME '%s' is not \"YYYY-MM-DD HH:MM:SS\"; using 2026-01-01 12:00:00",
                   QuoteForLog(text).c_str());
    }
    return kDefault;
}

}  // namespace

int32_t GetTickCount() {
    return g_virtual.load(std::memory_order_acquire) ? g_virtualTicks.load(std::memory_order_acquire)
                                                     : RealTicks();
}

void SleepMs(int32_t ms) {
    if (ms < 0) ms = 0;
    if (IsVirtualClock()) {
        AdvanceClockTo(
            static_cast<int32_t>(static_cast<uint32_t>(GetTickCount()) + static_cast<uint32_t>(ms)));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void EnableVirtualClock() {
    g_virtualTicks.store(kVirtualClockStart, std::memory_order_release);
    g_virtual.store(true, std::memory_order_release);
    // Read once now, so that a bad QUELLORBIT_TIME is said at the start of the run.
    (void)VirtualStartSeconds();
}

bool IsVirtualClock() {
    return g_virtual.load(std::memory_order_acquire);
}

void AdvanceClockTo(int32_t tick) {
    if (!IsVirtualClock()) {
        g_lastWaitTarget.store(tick, std::memory_order_relaxed);
        g_waitTargetSet.store(true, std::memory_order_relaxed);
        const int32_t wait = ElapsedTicks(tick, RealTicks());
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return;
    }
    for (;;) {
        const int32_t now = g_virtualTicks.load(std::memory_order_acquire);
        if (ElapsedTicks(tick, now) <= 0) return;  // never backwards
        int32_t reach = tick;
        if (const std::shared_ptr<Gate> gate = CurrentGate()) {
            reach = (*gate)(now, tick);
            // A gate may not move the clock backwards nor beyond the target.
            if (ElapsedTicks(reach, now) < 0) reach = now;
            if (ElapsedTicks(reach, tick) > 0) reach = tick;
        }
        if (reach != now) {
            // Only the frame loop advances the clock; a failed exchange means another thread did,
            // and the loop simply looks again.
            int32_t expected = now;
            g_virtualTicks.compare_exchange_strong(expected, reach, std::memory_order_acq_rel);
        }
    }
}

int32_t FrameWaitTick() {
    if (IsVirtualClock()) return GetTickCount();
    const int32_t now = RealTicks();
    int32_t tick = now;
    if (g_waitTargetSet.load(std::memory_order_relaxed)) {
        const int32_t target = g_lastWaitTarget.load(std::memory_order_relaxed);
        const int32_t late = ElapsedTicks(now, target);
        if (late >= 0 && late <= kWaitSlackMs) tick = target;
    }
    if (g_frameTickSet.load(std::memory_order_relaxed)) {
        const int32_t last = g_lastFrameTick.load(std::memory_order_relaxed);
        if (ElapsedTicks(tick, last) < 0) tick = last;
    }
    g_lastFrameTick.store(tick, std::memory_order_relaxed);
    g_frameTickSet.store(true, std::memory_order_relaxed);
    return tick;
}

void SetClockGate(std::function<int32_t(int32_t now, int32_t target)> gate) {
    std::shared_ptr<Gate> next = gate ? std::make_shared<Gate>(std::move(gate)) : nullptr;
    std::lock_guard<std::mutex> lock(g_gateMutex);
    g_gate = std::move(next);
}

LocalTime GetLocalTime() {
    LocalTime out{};
    if (IsVirtualClock()) {
        const int64_t elapsedMs = static_cast<uint32_t>(ElapsedTicks(GetTickCount(), kVirtualClockStart));
        const int64_t seconds = VirtualStartSeconds() + elapsedMs / 1000;
        const int64_t days = seconds / 86400;
        const int64_t inDay = seconds % 86400;
        CivilFromDays(days, &out.year, &out.month, &out.day);
        out.hour = static_cast<int32_t>(inDay / 3600);
        out.minute = static_cast<int32_t>(inDay / 60 % 60);
        out.second = static_cast<int32_t>(inDay % 60);
        out.dayOfWeek = static_cast<int32_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
        out.milliseconds = static_cast<int32_t>(elapsedMs % 1000);
        return out;
    }
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.dayOfWeek = tm.tm_wday;
    out.milliseconds =
        static_cast<int32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return out;
}

int32_t LocalTimeSeconds() {
    const LocalTime now = GetLocalTime();
    if (now.year < 1900) return 0;
    std::tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    fields.tm_isdst = -1;  // let the C library decide whether daylight-saving time applies
    return static_cast<int32_t>(std::mktime(&fields));
}

LocalDate BreakDownLocalTime(int32_t seconds) {
    const std::time_t time = seconds;
    std::tm fields{};
    if (!localtime_r(&time, &fields)) return LocalDate{1970, 1, 1, 0, 0, 0};
    return LocalDate{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                     fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}
