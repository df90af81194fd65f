// Tests of the play-screen rules on a bare board: columns, the slide path and random filling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardPicture.h"
#include "game/Board.h"
#include "game/BoardRules.h"
#include "game/GameRandom.h"

namespace {

using namespace BoardGeometry;

TEST(BoardRulesTest, ColumnIndexAndColumnX) {
    struct Case {
        int32_t x, column;
    };
    const Case cases[] = {{-5, 0}, {8, 0},  {9, 0},   {33, 0},  {34, 1},
                          {58, 1}, {59, 2}, {108, 3}, {133, 4}, {239, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(BoardRules::ColumnIndex(kColumnX, c.x), c.column) << "x " << c.x;
        EXPECT_EQ(BoardRules::ColumnX(kColumnX, c.x), kColumnX[c.column]) << "x " << c.x;
    }
}

TEST(BoardRulesTest, PathClearTestsTheRowBelowTheBallFromStartToTarget) {
    Board board;
    // Column 3 full up to row 0, column 0 up to row 1.
    for (int32_t r = 0; r < 10; ++r) board.Cell(3, r) = Ball{r % 5, r % 4};
    for (int32_t r = 1; r < 10; ++r) board.Cell(0, r) = Ball{(r + 1) % 5, (r + 1) % 4};

    struct Case {
        int32_t y, from, to;
        bool clear;
    };
    const Case cases[] = {
        {35, 59, 59, true},                          // equal x: clear whatever lies in between
        {35, 84, 84, true},                          // ... even on an occupied cell
        {35, 59, 109, false},                        // row 0 of column 3 is in the way
        {35, 59, 84, false},  {35, 59, 9, true},     // row 0 of columns 2, 1, 0 empty
        {57, 59, 9, true},                           // still above the board: row 0
        {58, 59, 9, false},                          // top on row 0: tests row 1, where column 0 holds a ball
        {58, 59, 34, true},   {35, 84, 109, false},  // the start column counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardRules::PathClear(board, c.y, c.from, c.to), c.clear)
            << "y " << c.y << " from " << c.from << " to " << c.to;
}

TEST(BoardRulesTest, FullLaunchColumnLandsOnItsTopCellAndRefusesEverySlide) {
    Board board;
    for (int32_t r = 0; r < 10; ++r) board.Cell(kLaunchColumn, r) = Ball{r % 5, r % 4};
    EXPECT_EQ(board.LandingRow(kLaunchColumn), 0);
    for (int32_t x : kColumnX) {
        if (x == kLaunchX) continue;
        EXPECT_FALSE(BoardRules::PathClear(board, kLaunchY, kLaunchX, x)) << "to " << x;
    }
}

// Fills the board as the scene does, each placement seeded with a tick 20 ms after the last.
struct FillRecord {
    std::vector<std::string> order;
    int32_t gaveIn = 0;
    bool lineAfterCleanPlacement = false;
};

FillRecord Fill(Board& board, int32_t count, int32_t tick) {
    FillRecord record;
    GameRandom random;
    int32_t c = 0, r = 0;
    for (int32_t placed = 0; placed < count && BoardRules::NextFillCell(board, &c, &r); ++placed) {
        BoardRules::Placement placement = BoardRules::PlaceRandomBall(board, c, r, tick += 20, random);
        record.order.push_back(std::to_string(c) + "," + std::to_string(r));
        EXPECT_EQ(board.Cell(c, r), placement.ball);
        EXPECT_EQ(board.MarkedCount(), 0) << "placement leaves no marks";
        if (placement.gaveIn) {
            ++record.gaveIn;
        } else if (board.FindRuns() != 0) {
            record.lineAfterCleanPlacement = true;
        }
        board.ClearMarks();
    }
    return record;
}

TEST(BoardRulesTest, FillTwentyFillsRowsNineToSixLeftToRightWithoutALine) {
    Board board;
    FillRecord record = Fill(board, 20, 1000000);
    ASSERT_EQ(record.order.size(), 20u);
    EXPECT_EQ(record.order.front(), "0,9");
    EXPECT_EQ(record.order[1], "1,9");
    EXPECT_EQ(record.order[5], "0,8");
    EXPECT_EQ(record.order.back(), "4,6");
    for (int32_t c = 0; c < 5; ++c)
        for (int32_t r = 0; r < 10; ++r) EXPECT_EQ(board.Cell(c, r).IsEmpty(), r < 6) << c << "," << r;
    EXPECT_EQ(record.gaveIn, 0);
    EXPECT_EQ(board.FindRuns(), 0);
}

TEST(BoardRulesTest, FillFifteenOnSevenBallsTakesTheLowestEmptyCellsRowByRow) {
    Board board;
    SetBoard(board, {".. .. y2 .. ..", "p1 .. r3 .. ..", "b2 g4 p4 y3 .."});
    FillRecord record = Fill(board, 15, 5000);
    const std::vector<std::string> expected = {"4,9", "1,8", "3,8", "4,8", "0,7", "1,7", "3,7", "4,7",
                                               "0,6", "1,6", "2,6", "3,6", "4,6", "0,5", "1,5"};
    EXPECT_EQ(record.order, expected);
    EXPECT_EQ(board.OccupiedCount(), 22);
}

TEST(BoardRulesTest, RandomFillsNeverFormALineUnlessTheDrawingGaveIn) {
    // Level 1 (20 on a clear board) and then four later levels of 15, many start ticks.
    int32_t gaveIn = 0, placements = 0;
    for (int32_t game = 0; game < 300; ++game) {
        Board board;
        int32_t tick = 1000000 + game * 7919;
        for (int32_t count : {20, 15, 15}) {
            FillRecord record = Fill(board, count, tick);
            EXPECT_FALSE(record.lineAfterCleanPlacement) << "start tick " << tick;
            gaveIn += record.gaveIn;
            placements += static_cast<int32_t>(record.order.size());
            tick += 100003;
        }
    }
    EXPECT_EQ(placements, 300 * 50);
    // Giving in is for the rare cell that admits no ball; it must stay rare.
    EXPECT_LT(gaveIn, placements / 20);
    RecordProperty("gave_in", gaveIn);
}

TEST(BoardRulesTest, CellThatAdmitsNoBallIsStillFilledWithTheLeastHarmfulDraw) {
    // Every number is paired up in a line through (2, 9): 1 on the left, 2 on the right, 3 above,
    // 4 on both upward diagonals; so every ball completes at least one line.
    Board board;
    SetBoard(board, {
                        "g4 .. y3 .. g4",
                        ".. r4 p3 r4 ..",
                        "p1 p1 .. b2 b2",
                    });
    // Column contiguity does not matter to the placement rule itself.
    GameRandom random;
    BoardRules::Placement placement = BoardRules::PlaceRandomBall(board, 2, 9, 12345, random);
    EXPECT_TRUE(placement.gaveIn);
    EXPECT_EQ(placement.draws, BoardRules::kMaxDraws);
    EXPECT_EQ(board.Cell(2, 9), placement.ball);
    EXPECT_EQ(board.MarkedCount(), 0);
    // The kept ball forms one line of three, no more.
    EXPECT_EQ(board.FindRuns(), 3);
}

}  // namespace
