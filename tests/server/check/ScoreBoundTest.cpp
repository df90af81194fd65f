// Tests of the score bounds by number of levels: the figures worked out by hand, and that the
// bound never shrinks or overflows as levels are added.
#include <gtest/gtest.h>

#include "server/check/ScoreBound.h"

namespace {

TEST(ScoreBoundTest, FiguresOfTheFirstLevels) {
    struct Case {
        int64_t levels, balls, max, min;
    };
    // One level: 20 placed + 101 thrown balls at 50 points, no bonus of any kind.
    // Two levels: 35 placed + 105 thrown = 140 balls, 7000 + 50 level bonus, times 1.5 once.
    // Three: 159 balls, 7950 + 150 = 8100, then 12150, then 18225.
    const Case cases[] = {
        {1, 121, 6050, 0},
        {2, 140, 10575, 50},
        {3, 159, 18225, 150},
        // Nine and ten levels, as long as the longest real games: 1.5^8 and 1.5^9 dominate.
        {9, 273, 395956, 1800},
        {10, 292, 647758, 2250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        EXPECT_EQ(ScoreBound::MaxBalls(c.levels), c.balls);
        EXPECT_EQ(ScoreBound::Max(c.levels), c.max);
        EXPECT_EQ(ScoreBound::Min(c.levels), c.min);
    }
}

TEST(ScoreBoundTest, GrowsWithEveryLevelAndSaturatesAtTheCeiling) {
    int64_t previous = 0;
    for (int64_t levels = 1; levels <= 1000; ++levels) {
        int64_t max = ScoreBound::Max(levels);
        ASSERT_GE(max, previous) << levels;
        ASSERT_LE(max, ScoreBound::kCeiling) << levels;
        ASSERT_GT(max, ScoreBound::Min(levels)) << levels;
        previous = max;
    }
    EXPECT_EQ(ScoreBound::Max(60), ScoreBound::kCeiling) << "1.5^59 alone passes the ceiling";
    EXPECT_EQ(ScoreBound::Max(INT32_MAX), ScoreBound::kCeiling);
    EXPECT_EQ(ScoreBound::Min(INT32_MAX), ScoreBound::kCeiling) << "no overflow for absurd logs";
    EXPECT_GT(ScoreBound::Max(40), INT32_MAX) << "a sendable score never passes a long game's bound";
}

}  // namespace
