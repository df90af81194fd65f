// Tests of ScoreLog: the logged times and the rendered text.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tournament/ScoreLog.h"

// Numbers are rendered in hexadecimal right after the event's code: 1005 - 1000 = 5 gives "A15",
// the seed 1234 is 4D2 and gives "A64D2", move 34 is 22, and 1070 - 1000 = 70 is 46 and gives
// "A546".
TEST(ScoreLogTest, RendersTheGameOfTheExample) {
    ScoreLog log(1000);
    log.LogLevelStart(1005);
    log.LogSeed(1234);
    log.LogMove(34);
    log.LogLevelEnd(1070);
    EXPECT_EQ(log.Render(), WString(u"A15/A64D2/22/A546/"));
}

TEST(ScoreLogTest, RendersSingleMovesAndNegativeValues) {
    ScoreLog move(0);
    move.LogMove(9);
    // No padding: 9 stays a single digit, so only the slash separates the entries.
    EXPECT_EQ(move.Render(), WString(u"9/"));
    EXPECT_EQ(ScoreLog(0).Render(), WString());

    ScoreLog negative(0);
    negative.LogSeed(-1);
    negative.LogMove(127);
    EXPECT_EQ(negative.Render(), WString(u"A6FFFFFFFF/7F/"))
        << "32-bit two's complement; moves carry no value";
}

// Pause and resume count from the level's start, level events from the tournament's start.
TEST(ScoreLogTest, TimesAreRelativeToBaseAndLevelStart) {
    ScoreLog log(1000);
    log.LogPause(1002);  // before any level: the level start is still 0
    log.LogLevelStart(1100);
    log.LogPause(1130);
    log.LogResume(1190);
    log.LogLevelEnd(1250);
    log.LogLevelStart(1260);
    log.LogPause(1261);
    ASSERT_EQ(log.Count(), 7);
    // Pause at 1130: 1130 - 1000 - 100 = 30, with 100 as the level start. The level end at 1250
    // ignores that start and gives 250.
    const int32_t expected[][2] = {{0xA3, 2},   {0xA1, 100}, {0xA3, 30}, {0xA4, 90},
                                   {0xA5, 250}, {0xA1, 260}, {0xA3, 1}};
    for (int32_t i = 0; i < log.Count(); ++i) {
        EXPECT_EQ(log.EntryAt(i).code, expected[i][0]) << i;
        EXPECT_EQ(log.EntryAt(i).value, expected[i][1]) << i;
    }
    EXPECT_EQ(log.LevelStart(), 260u);
}

TEST(ScoreLogTest, ZeroMeansNow) {
    // Reading the clock before and after brackets the logged time, so the test holds even if a
    // second passes in between.
    const int32_t before = LocalTimeSeconds();
    ScoreLog log(static_cast<uint32_t>(before - 500));
    log.LogLevelStart(0);
    const int32_t after = LocalTimeSeconds();
    EXPECT_GE(log.EntryAt(0).value, 500);
    EXPECT_LE(log.EntryAt(0).value, 500 + (after - before));
}
