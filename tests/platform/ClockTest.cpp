// Tests of the virtual clock: its start, the gate, and the local time it drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/Clock.h"

namespace {

// Runs each test on a virtual clock that starts at kVirtualClockStart and has no date set through
// the environment. Time then passes only when a test sleeps or advances the clock, so ticks and
// dates can be compared exactly. A gate may split an advance into stops, and the local time is
// derived from the same ticks.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("QUELLORBIT_TIME");
        EnableVirtualClock();
    }
    // The gate's lambda holds references to locals of its test, so it must be removed before
    // another test moves the clock.
    void TearDown() override {
        SetClockGate(nullptr);
        unsetenv("QUELLORBIT_TIME");
    }
};

TEST_F(VirtualClockTest, MovesOnlyThroughSleepAndAdvanceAndNeverBack) {
    EXPECT_TRUE(IsVirtualClock());
    EXPECT_EQ(GetTickCount(), kVirtualClockStart);
    SleepMs(20);
    EXPECT_EQ(GetTickCount(), kVirtualClockStart + 20);
    AdvanceClockTo(kVirtualClockStart + 100);
    EXPECT_EQ(GetTickCount(), kVirtualClockStart + 100);
    // A target in the past is ignored: the clock stays at +100.
    AdvanceClockTo(kVirtualClockStart + 50);
    EXPECT_EQ(GetTickCount(), kVirtualClockStart + 100);
}

TEST_F(VirtualClockTest, GateStopsAtEachTickItAsksForAndIsClampedToTarget) {
    // The gate holds the clock at 1010 and 1030 (relative), doing its "work" there once.
    std::vector<int32_t> handledAt;
    std::vector<int32_t> pending = {kVirtualClockStart + 10, kVirtualClockStart + 30};
    // The gate names the tick to go to next. On the way to +40 it answers +10, does its work there
    // and answers the current tick, which gets it asked again; then the same at +30. With nothing
    // pending it overshoots, and the clock stops at +40.
    SetClockGate([&](int32_t now, int32_t target) -> int32_t {
        if (!pending.empty() && pending.front() == now) {
            handledAt.push_back(now);
            pending.erase(pending.begin());
            return now;
        }
        if (!pending.empty() && pending.front() < target) return pending.front();
        return target + 1000;  // beyond the target: must be clamped
    });
    AdvanceClockTo(kVirtualClockStart + 40);
    EXPECT_EQ(GetTickCount(), kVirtualClockStart + 40);
    EXPECT_EQ(handledAt, (std::vector<int32_t>{kVirtualClockStart + 10, kVirtualClockStart + 30}));
}

TEST_F(VirtualClockTest, LocalTimeStartsAtFixedDateAndFollowsTicks) {
    LocalTime t = GetLocalTime();
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.dayOfWeek, 4);         // a Thursday
    // From 12:00:00, twelve hours and 1500 ms lead to 00:00:01.500 on the next day.
    SleepMs(12 * 3600 * 1000 + 1500);  // past midnight
    t = GetLocalTime();
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.milliseconds, 500);
    EXPECT_EQ(t.dayOfWeek, 5);
}

TEST_F(VirtualClockTest, LocalTimeFromEnvironmentAndBadValuesFallBack) {
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {"2024-02-29 23:59:59", 2024, 2, 29, 23, 59, 59},
        {"2025-02-29 10:00:00", 2026, 1, 1, 12, 0, 0},  // no such day
        {"2026-13-01 10:00:00", 2026, 1, 1, 12, 0, 0},
        {"2026-01-01 10:00", 2026, 1, 1, 12, 0, 0},
        {"2026-01-01 10:00:00x", 2026, 1, 1, 12, 0, 0},
    };
    for (const Case& c : cases) {
        // The variable is read again for each GetLocalTime, with no need to restart the clock. No
        // ticks have passed, so a valid text comes back unchanged, while a bad one is dropped as a
        // whole in favour of the default date.
        setenv("QUELLORBIT_TIME", c.text, 1);
        const LocalTime t = GetLocalTime();
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.text;
    }
}

}  // namespace
