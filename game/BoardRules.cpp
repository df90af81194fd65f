// BoardRules: column lookup, the sideways path test and the random placement of balls.
#include "game/BoardRules.h"

#include "game/Board.h"
#include "game/GameRandom.h"

using namespace BoardGeometry;

namespace BoardRules {

int32_t ColumnIndex(const int32_t columnX[], int32_t x) {
    int32_t index = 0;
    for (int32_t i = 0; i < kColumns; ++i)
        if (columnX[i] <= x) index = i;
    return index;
}

int32_t ColumnX(const int32_t columnX[], int32_t x) {
    return columnX[ColumnIndex(columnX, x)];
}

bool PathClear(const Board& board, int32_t y, int32_t fromX, int32_t toX) {
    if (fromX == toX) return true;
    // The row holding the pixel just below the ball (y + 25); row 0 while the ball is above the
    // board. C++ division truncates towards zero, as the rule wants.
    int32_t row = (y - 33) / kCellSize;
    int32_t from = (fromX - kLeft) / kCellSize;
    int32_t to = (toX - kLeft) / kCellSize;
    int32_t step = from <= to ? 1 : -1;
    for (int32_t column = from;; column += step) {
        if (!board.Cell(column, row).IsEmpty()) return false;
        if (column == to) break;
    }
    return true;
}

Placement PlaceRandomBall(Board& board, int32_t column, int32_t row, int32_t tick, GameRandom& random) {
    // Colour and number each come from the first number after seeding with the same tick.
    random.Seed(static_cast<uint32_t>(tick));
    Ball ball{random.Next() % kBallColours, -1};
    random.Seed(static_cast<uint32_t>(tick));
    ball.number = random.Next() % kBallNumbers;

    Ball best = ball;
    int32_t bestMarked = kCells + 1;
    for (int32_t draws = 1;; ++draws) {
        board.Cell(column, row) = ball;
        int32_t marked = board.FindRuns();
        board.ClearMarks();
        if (marked < board.minimumRun) return Placement{ball, draws, false};
        if (marked < bestMarked) {
            bestMarked = marked;
            best = ball;
        }
        if (draws == kMaxDraws) {
            // No draw avoided a line (some cells admit none): keep the least harmful one, so
            // the level still starts with its balls and the burst cycle clears the line later.
            board.Cell(column, row) = best;
            return Placement{best, draws, true};
        }
        ball.colour = random.Next() % kBallColours;
        ball.number = random.Next() % kBallNumbers;
    }
}

bool NextFillCell(const Board& board, int32_t* column, int32_t* row) {
    for (int32_t r = kRows - 1; r >= 0; --r) {
        for (int32_t c = 0; c < kColumns; ++c) {
            if (board.Cell(c, r).IsEmpty()) {
                *column = c;
                *row = r;
                return true;
            }
        }
    }
    return false;
}

}  // namespace BoardRules
