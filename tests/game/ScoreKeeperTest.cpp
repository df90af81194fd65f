// Tests of the game's counters and rules without a scene: burst points, the score's upper
// limit, the empty-board bonus, the best score, the ball stock and the levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "BoardPicture.h"
#include "game/Board.h"
#include "game/ScoreKeeper.h"

namespace {

// Puts a ScoreKeeper into a known state and checks what one rule makes of it, mostly from tables
// of cases that each get a fresh keeper. StartGame comes first where the best score or the stock
// matters, then SetScore or SetRemaining overwrites a single counter before the rule is called.
// Where a rule reads the board, SetBoard builds it from text rows, with the last string as the
// bottom row 9, so a short list leaves the rows above it empty.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(ScoreKeeperTest, BurstPointsAreTenTimesTheColumnNumberOfEveryMarkedBall) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int32_t points;
    };
    // Worked sums: columns 0 to 2 give 10 + 20 + 30 = 60, three balls in column 4 give 3 * 50 =
    // 150, and a full row gives 10 + 20 + 30 + 40 + 50 = 150. The p2 and p4 balls lie outside the
    // line and must add nothing.
    const Case cases[] = {
        {"LineInColumnsZeroToTwo", {"r1 r2 r3 .. p2"}, 60},
        {"VerticalLineInColumnFour", {".. .. .. .. g3", ".. .. .. .. g1", "p4 .. .. .. g2"}, 150},
        {"LineOfFiveAcrossTheBoard", {"r1 r2 r3 r4 r1"}, 150},
        {"NoLine", {"r1 b2 .. .. .."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        SetBoard(board, c.rows);
        // BurstPoints counts the marks that FindRuns leaves on the board, so the search has to
        // come first.
        board.FindRuns();
        EXPECT_EQ(ScoreKeeper::BurstPoints(board), c.points);
    }
}

// The score is signed 32-bit: points that would carry it past the largest value stop there,
// whether they come from a burst or a bonus, and the best score stops with it.
TEST(ScoreKeeperTest, ScoreSaturatesAtTheLargestSignedValue) {
    struct Case {
        const char* name;
        int32_t score;
        int32_t points;
        int32_t expected;
    };
    const Case cases[] = {
        {"BelowTheLimit", 1000, 150, 1150},
        {"BurstReachingTheLimitExactly", kMax - 150, 150, kMax},
        {"BurstPastTheLimit", kMax - 100, 150, kMax},
        {"LevelBonusAtTheLimit", kMax, 50, kMax},
        {"LargestPointsOnTheLargestScore", kMax, kMax, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreKeeper keeper;
        // A stored best of 0 means that the best score checked below can only have come from the
        // score itself.
        keeper.StartGame(0);
        keeper.SetScore(c.score);
        EXPECT_EQ(keeper.AddPoints(c.points), c.expected);
        EXPECT_EQ(keeper.Score(), c.expected);
        EXPECT_EQ(keeper.BestScore(), c.expected);
    }
}

TEST(ScoreKeeperTest, EmptyBoardBonusIsHalfTheScoreOnlyOnAnEmptyBoard) {
    struct Case {
        const char* name;
        int32_t score;
        int32_t bonus;
        int32_t after;
    };
    // Integer division drops the half: 301 / 2 = 150, and 301 + 150 = 451. A score of 1 gives a
    // bonus of 0, which is still a present value and differs from having no bonus.
    const Case cases[] = {
        {"Truncated", 301, 150, 451},
        {"ZeroIsStillABonus", 1, 0, 1},
        {"AtTheLimit", kMax, kMax / 2, kMax},
    };
    Board empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreKeeper keeper;
        keeper.StartGame(0);
        keeper.SetScore(c.score);
        std::optional<int32_t> bonus = keeper.EmptyBoardBonus(empty);
        ASSERT_TRUE(bonus.has_value());
        EXPECT_EQ(*bonus, c.bonus);
        // The bonus call only works out the amount; the score moves here, and at the limit it
        // stays at kMax.
        EXPECT_EQ(keeper.AddPoints(*bonus), c.after);
    }
    Board oneBall;
    SetBoard(oneBall, {".. .. .. .. r1"});
    ScoreKeeper keeper;
    keeper.SetScore(300);
    EXPECT_FALSE(keeper.EmptyBoardBonus(oneBall).has_value());
}

TEST(ScoreKeeperTest, BestScoreFollowsEveryRiseOfTheScoreAndNeverFalls) {
    ScoreKeeper keeper;
    keeper.StartGame(630);
    EXPECT_EQ(keeper.Score(), 0);
    EXPECT_EQ(keeper.BestScore(), 630) << "the stored best";
    keeper.AddPoints(600);
    EXPECT_EQ(keeper.BestScore(), 630);
    // LevelBonus(1) is 50, so 600 + 50 = 650 passes the stored 630, which 600 alone did not.
    keeper.AddPoints(ScoreKeeper::LevelBonus(1));
    EXPECT_EQ(keeper.Score(), 650);
    EXPECT_EQ(keeper.BestScore(), 650) << "a bonus moves the best as a burst does";
    keeper.ClearScore();
    EXPECT_EQ(keeper.Score(), 0);
    EXPECT_EQ(keeper.BestScore(), 650);
    keeper.StartGame(10);
    EXPECT_EQ(keeper.BestScore(), 10) << "a new game takes the stored best again";
}

TEST(ScoreKeeperTest, StockLevelsAndTheirBonuses) {
    ScoreKeeper keeper;
    keeper.StartGame(0);
    EXPECT_EQ(keeper.Remaining(), 100);
    EXPECT_EQ(keeper.BallsForLevel(), 20) << "level 1 on a cleared board";
    // One ball more than the stock of 100, so the last call meets an empty stock.
    for (int32_t i = 0; i < 101; ++i) keeper.TakeBall();
    EXPECT_EQ(keeper.Remaining(), 0) << "the stock never goes below 0";
    keeper.AddBalls(ScoreKeeper::kExtraBalls);
    EXPECT_EQ(keeper.Remaining(), 3);

    const int32_t bonuses[] = {50, 100, 150};
    // CompleteLevel returns the bonus of the level just finished, 50 times its number, and moves
    // on to the next; three calls lead from level 1 to level 4.
    for (int32_t bonus : bonuses) EXPECT_EQ(keeper.CompleteLevel(), bonus);
    EXPECT_EQ(keeper.LevelIndex(), 3);
    EXPECT_EQ(keeper.LevelNumber(), 4);
    EXPECT_FALSE(keeper.FirstLevel());
    EXPECT_EQ(keeper.BallsForLevel(), 15) << "later levels add to what is left";
    EXPECT_EQ(keeper.Score(), 0) << "the level bonus counts when its bubble arrives, not here";
}

// The level's end by the top row, the goal line and the stock (the scene's tests play the same
// boards through landings).
TEST(ScoreKeeperTest, LevelEndDependsOnTheTopRowTheGoalLineAndTheStock) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int32_t remaining;
        LevelOutcome outcome;
    };
    const char* const kFull = "p1 r2 b3 g4 y1";
    const char* const kEmpty = ".. .. .. .. ..";
    // Column 0 counts neither for the top row nor for the goal line: full to the top, it still
    // lets the level complete. Completion also wins over an empty stock, as rows 7 to 9 show with
    // 0 balls left, while a ball in row 6 makes the stock decide.
    const Case cases[] = {
        {"FiveTopCellsOccupied", std::vector<const char*>(10, kFull), 50, LevelOutcome::kGameOver},
        {"LaunchColumnFull", std::vector<const char*>(10, ".. .. p1 .. .."), 50, LevelOutcome::kGameOver},
        {"ColumnZeroFullOthersClear", std::vector<const char*>(10, "p1 .. .. .. .."), 50,
         LevelOutcome::kComplete},
        {"RowsSevenToNineFull", {kEmpty, kFull, kFull, kFull}, 0, LevelOutcome::kComplete},
        {"OneBallInRowSix", {".. .. .. b2 ..", kFull, kFull, kFull}, 50, LevelOutcome::kGoesOn},
        {"OneBallInRowSixWithoutBallsLeft",
         {".. .. .. b2 ..", kFull, kFull, kFull},
         0,
         LevelOutcome::kGameOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        SetBoard(board, c.rows);
        ScoreKeeper keeper;
        keeper.StartGame(0);
        keeper.SetRemaining(c.remaining);
        EXPECT_EQ(keeper.CheckLevelEnd(board), c.outcome);
    }
}

}  // namespace
