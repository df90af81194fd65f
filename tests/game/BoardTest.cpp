// Tests of the board: landing rows, lines of both kinds in all directions, and the fall rule.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "BoardPicture.h"
#include "game/Board.h"

namespace {

using Cells = std::vector<std::string>;

// Rows count from 0 at the top to 9 at the bottom, so an empty column answers 9.
TEST(BoardTest, LandingRowIsTheLowestEmptyCellAndZeroOnAFullColumn) {
    Board board;
    EXPECT_EQ(board.LandingRow(3), 9);

    // Three picture rows fill rows 7 to 9, which leaves row 6 as the lowest empty cell of column
    // 3.
    SetBoard(board, {".. .. .. b1 ..", ".. .. .. r2 ..", ".. .. .. g3 .."});
    EXPECT_EQ(board.LandingRow(3), 6);

    for (int32_t r = 1; r < 10; ++r) board.Cell(0, r) = Ball{r % 5, r % 4};
    EXPECT_EQ(board.LandingRow(0), 0);
    // Column 0 already held rows 1 to 9, so this ball fills it. The answer stays 0, so a caller
    // must look at the cell itself to tell a full column from one with a single space left.
    board.Cell(0, 0) = Ball{1, 1};
    EXPECT_EQ(board.LandingRow(0), 0) << "a full column also answers row 0";
}

// One picture and what FindRuns must do with it. The marked cells have to be listed column by
// column, top to bottom, because MarkedCells walks the board that way and the vectors are compared
// in order.
struct RunCase {
    const char* name;
    std::vector<const char*> rows;
    int32_t count;
    Cells marked;
};

// GoogleTest finds this by argument lookup and prints the case name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class FindRunsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(FindRunsTest, MarksEveryLineWhole) {
    const RunCase& t = GetParam();
    Board board;
    SetBoard(board, t.rows);
    EXPECT_EQ(board.FindRuns(), t.count);
    EXPECT_EQ(MarkedCells(board), t.marked);
    EXPECT_EQ(board.MarkedCount(), static_cast<int32_t>(t.marked.size()));
}

// A line is three or more neighbours sharing a colour or a number. A cell in two lines counts
// once: two crossing lines of three give 3 + 3 - 1 = 5, while two separate ones give 6.
const RunCase kRunCases[] = {
    {"NumberLineOfDifferentColours", {"p1 r1 b1 .. .."}, 3, {"0,9", "1,9", "2,9"}},
    {"DiagonalDownAndLeft", {".. .. p1 .. ..", ".. p2 r3 .. ..", "p3 b4 g2 .. .."}, 3, {"0,9", "1,8", "2,7"}},
    {"FiveRedInARow", {"r1 r2 r3 r4 r1"}, 5, {"0,9", "1,9", "2,9", "3,9", "4,9"}},
    {"LineOfFourMarkedOnce", {"y1 y2 y3 y4 .."}, 4, {"0,9", "1,9", "2,9", "3,9"}},
    {"ColourLinesCrossingInOneCell",
     {".. r1 .. .. ..", "r2 r3 r4 .. ..", "b1 r2 g3 .. .."},
     5,
     {"0,8", "1,7", "1,8", "1,9", "2,8"}},
    {"ColourLineCrossingNumberLine",
     {".. g2 .. .. ..", "y3 b2 p4 .. ..", "r1 r2 r3 .. .."},
     5,
     {"0,9", "1,7", "1,8", "1,9", "2,9"}},
    {"VerticalColourAndDiagonalNumberLines",
     {"b4 .. .. .. g1", "r1 y4 .. .. g2", "p2 b3 r4 .. g3"},
     6,
     {"0,7", "1,8", "2,9", "4,7", "4,8", "4,9"}},
    {"PairsInEveryDirectionAreNoLine", {"r1 r1 .. .. ..", "b2 g3 p1 y1 b4"}, 0, {}},
    {"PairsInColumnsAndDiagonals", {"g4 .. .. .. ..", "g1 p2 .. .. ..", "b3 y2 p4 .. .."}, 0, {}},
};

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, FindRunsTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A column of five balls (rows 5..9) with the given rows marked.
void MarkRows(Board& board, int32_t column, std::initializer_list<int32_t> rows) {
    // A run of length one marks a single cell, so a test can mark one or two cells that FindRuns
    // would not.
    for (int32_t r : rows) board.MarkRun(column, r, 0, 1, 1);
}

TEST(BoardTest, BallsAboveTwoMarkedCellsFallTwoRows) {
    Board board;
    SetBoard(board,
             {".. p1 .. .. ..", ".. r2 .. .. ..", ".. b3 .. .. ..", ".. g4 .. .. ..", ".. y1 .. .. .."});
    // Each ball falls by the number of marked cells below it, here 2 for rows 5 to 7. A marked
    // cell has no target and reads -1.
    MarkRows(board, 1, {8, 9});
    EXPECT_EQ(board.ComputeFalls(), 3);
    EXPECT_EQ(board.FallTarget(1, 5), 7);
    EXPECT_EQ(board.FallTarget(1, 6), 8);
    EXPECT_EQ(board.FallTarget(1, 7), 9);
    EXPECT_EQ(board.FallTarget(1, 8), -1);

    board.ApplyFalls(true);
    EXPECT_EQ(board.Cell(1, 7), BallFromText("p1"));
    EXPECT_EQ(board.Cell(1, 8), BallFromText("r2"));
    EXPECT_EQ(board.Cell(1, 9), BallFromText("b3"));
    for (int32_t r = 0; r < 7; ++r) EXPECT_TRUE(board.Cell(1, r).IsEmpty()) << "row " << r;
}

TEST(BoardTest, MarkedBallInTheMiddleDropsOnlyTheBallsAboveIt) {
    Board board;
    SetBoard(board,
             {"p1 .. .. .. ..", "r2 .. .. .. ..", "b3 .. .. .. ..", "g4 .. .. .. ..", "y1 .. .. .. .."});
    // Only rows 5 and 6 lie above the mark and move down by one. Rows 8 and 9 lie below it and
    // keep the target -1.
    MarkRows(board, 0, {7});
    EXPECT_EQ(board.ComputeFalls(), 2);
    EXPECT_EQ(board.FallTarget(0, 5), 6);
    EXPECT_EQ(board.FallTarget(0, 6), 7);
    EXPECT_EQ(board.FallTarget(0, 8), -1);
    EXPECT_EQ(board.FallTarget(0, 9), -1);

    board.ApplyFalls(true);
    EXPECT_TRUE(board.Cell(0, 5).IsEmpty());
    EXPECT_EQ(board.Cell(0, 6), BallFromText("p1"));
    EXPECT_EQ(board.Cell(0, 7), BallFromText("r2"));
    EXPECT_EQ(board.Cell(0, 8), BallFromText("g4"));
    EXPECT_EQ(board.Cell(0, 9), BallFromText("y1"));
}

TEST(BoardTest, ApplyFallsWithoutMoveOnlyEmptiesTheMarkedCells) {
    Board board;
    SetBoard(board, {"r1 r2 r3 .. .."});
    ASSERT_EQ(board.FindRuns(), 3);
    // The whole line lies on the bottom row with nothing above it, so no ball has to fall.
    EXPECT_EQ(board.ComputeFalls(), 0);
    board.ApplyFalls(false);
    EXPECT_EQ(board.OccupiedCount(), 0);
    board.ClearMarks();
    EXPECT_EQ(board.MarkedCount(), 0);
}

TEST(BoardTest, BurstCycleRunsAChainUntilNoLineIsLeft) {
    // The red line bursts; the blue ball above it drops next to two blues and bursts too.
    Board board;
    // First the reds at columns 2 to 4 of row 9 burst. Column 2 then drops by one: b1 joins b2 and
    // b3 on row 8 and r4 lands on row 9. The blues burst next, leaving p1, g2 and r4.
    SetBoard(board, {".. .. b1 .. ..", "b2 b3 r4 .. ..", "p1 g2 r1 r2 r3"});
    int32_t bursts = 0, balls = 0;
    // FindRuns both marks the lines and returns the number of marked cells, so 0 ends the chain.
    while (int32_t marked = board.FindRuns()) {
        ++bursts;
        balls += marked;
        // Targets are reset before they are computed, so none is carried over from the burst
        // before. The marks go last, since the falls are worked out from them.
        board.ResetFallTargets();
        int32_t falls = board.ComputeFalls();
        board.ApplyFalls(falls > 0);
        board.ClearMarks();
    }
    EXPECT_EQ(bursts, 2);
    EXPECT_EQ(balls, 6);
    EXPECT_EQ(board.OccupiedCount(), 3);
}

}  // namespace
