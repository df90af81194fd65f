// Board: lines, gravity and the landing row of the play field.
#include "game/Board.h"

using namespace BoardGeometry;

namespace {
// The four directions in which lines are looked for: right, down-right, down, down-left.
constexpr int32_t kDirections[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
}  // namespace

// Cells and marks already start empty through Ball's initialisers, but fallTargets has none, so
// ResetFallTargets must run before ApplyFalls reads it.
Board::Board() {
    ClearCells();
    ClearMarks();
    ResetFallTargets();
}

// Scans upwards from row 9: with rows 7..9 occupied it returns 6. The loop stops at row 0 without
// testing it, so a result of 0 doesn't prove that the cell is free.
int32_t Board::LandingRow(int32_t column) {
    int32_t row = kRows - 1;
    while (row > 0 && !Cell(column, row).IsEmpty()) --row;
    return row;
}

template <typename SameKind>
int32_t Board::Run(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep, SameKind same) {
    const Ball& start = Cell(column, row);
    if (start.IsEmpty()) return 0;
    int32_t length = 1;
    for (;;) {
        column += columnStep;
        row += rowStep;
        if (column < 0 || column >= kColumns || row < 0 || row >= kRows) break;
        // An empty cell ends the run too, since its -1 matches no ball's colour or number.
        if (!same(start, Cell(column, row))) break;
        ++length;
    }
    return length;
}

int32_t Board::ColourRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep) {
    return Run(column, row, columnStep, rowStep,
               [](const Ball& a, const Ball& b) { return a.colour == b.colour; });
}

int32_t Board::NumberRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep) {
    return Run(column, row, columnStep, rowStep,
               [](const Ball& a, const Ball& b) { return a.number == b.number; });
}

void Board::MarkRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep, int32_t count) {
    // The mark is a copy of the starting ball, so that ball must not be empty or the loop would
    // erase marks. The count must come from a run that stays on the board.
    const Ball start = Cell(column, row);
    for (int32_t i = 0; i < count; ++i) marks[CellIndex(column + i * columnStep, row + i * rowStep)] = start;
}

bool Board::MarkLines(bool byNumber) {
    bool found = false;
    for (int32_t row = 0; row < kRows; ++row) {
        for (int32_t column = 0; column < kColumns; ++column) {
            // Four directions are enough because every cell is tried as a start, so a line is met
            // from its other end. A run of 4 is found again as a run of 3 from its second cell,
            // which only rewrites the same marks.
            for (const auto& d : kDirections) {
                int32_t length =
                    byNumber ? NumberRun(column, row, d[0], d[1]) : ColourRun(column, row, d[0], d[1]);
                if (length >= minimumRun) {
                    MarkRun(column, row, d[0], d[1], length);
                    found = true;
                }
            }
        }
    }
    return found;
}

int32_t Board::FindRuns() {
    // Both passes always run, so colour lines and number lines are marked alike.
    bool byColour = MarkLines(false);
    bool byNumber = MarkLines(true);
    // Counts cells, not lines: a ball in both a colour and a number line counts once, and marks
    // left from earlier calls are included.
    return (byColour || byNumber) ? MarkedCount() : 0;
}

int32_t Board::ComputeFalls() {
    int32_t count = 0;
    for (int32_t column = 0; column < kColumns; ++column) {
        int32_t markedBelow = 0;
        for (int32_t row = kRows - 1; row >= 0; --row) {
            // Relies on columns without gaps, so this must run before ApplyFalls empties the
            // marked cells.
            if (Cell(column, row).IsEmpty()) break;
            if (IsMarked(column, row)) {
                ++markedBelow;
            } else if (markedBelow > 0) {
                // With rows 5..9 occupied and 7 and 8 marked, row 6 falls to 8, row 5 to 7, and
                // row 9 keeps -1.
                FallTarget(column, row) = row + markedBelow;
                ++count;
            }
        }
    }
    return count;
}

// Marks and fall targets stay set afterwards; clear both before the next search.
void Board::ApplyFalls(bool move) {
    for (int32_t i = 0; i < kCells; ++i)
        if (!marks[i].IsEmpty()) cells[i] = kNoBall;
    if (!move) return;
    for (int32_t column = 0; column < kColumns; ++column) {
        // Bottom up, so that no ball is overwritten before it has moved.
        for (int32_t row = kRows - 1; row >= 0; --row) {
            int32_t target = FallTarget(column, row);
            if (target == -1) continue;
            Cell(column, target) = Cell(column, row);
            Cell(column, row) = kNoBall;
        }
    }
}

void Board::ClearCells() {
    for (Ball& cell : cells) cell = kNoBall;
}

void Board::ClearMarks() {
    for (Ball& mark : marks) mark = kNoBall;
}

int32_t Board::MarkedCount() {
    int32_t count = 0;
    for (const Ball& mark : marks)
        if (!mark.IsEmpty()) ++count;
    return count;
}

void Board::ResetFallTargets() {
    for (int32_t& target : fallTargets) target = -1;
}

int32_t Board::OccupiedCount() const {
    int32_t count = 0;
    for (const Ball& cell : cells)
        if (!cell.IsEmpty()) ++count;
    return count;
}
