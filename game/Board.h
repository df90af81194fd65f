// Board: the play field of five columns of ten cells, and the rules of lines and gravity.
//
// Cell (c, r) has index c * 10 + r (column-major); column 0 is the leftmost, row 0 the top.
// Between moves every column is contiguous from the bottom up; LandingRow and the fall rule
// rely on it. Callers pass columns 0..4 and rows 0..9; nothing is checked at run time.
// The game scene reads and writes cells and fall targets directly.
#pragma once

#include <cstdint>

#include "game/Ball.h"

// Geometry of the board on the play screen.
namespace BoardGeometry {
constexpr int32_t kColumns = 5;
constexpr int32_t kRows = 10;
constexpr int32_t kCells = kColumns * kRows;
constexpr int32_t kCellSize = 25;
constexpr int32_t kLeft = 9;                                  // left edge of column 0
constexpr int32_t kTop = 58;                                  // top edge of row 0
constexpr int32_t kRight = kLeft + kColumns * kCellSize - 1;  // 133
constexpr int32_t kBottom = kTop + kRows * kCellSize - 1;     // 307
constexpr int32_t kColumnX[kColumns] = {9, 34, 59, 84, 109};
constexpr int32_t kLaunchColumn = 2;
constexpr int32_t kLaunchX = 59;
constexpr int32_t kLaunchY = 35;     // 23 pixels above row 0
constexpr int32_t kGoalLineY = 233;  // between rows 6 and 7
constexpr int32_t kGoalRow = 6;      // the lowest row above the goal line

// Index of cell (column, row) in the column-major arrays, and its top-left corner on screen.
constexpr int32_t CellIndex(int32_t column, int32_t row) {
    return column * kRows + row;
}
constexpr int32_t CellX(int32_t column) {
    return kLeft + kCellSize * column;
}
constexpr int32_t CellY(int32_t row) {
    return kTop + kCellSize * row;
}
}  // namespace BoardGeometry

class Board {
public:
    Board();
    virtual ~Board() = default;

    // Row on which a ball dropped into the column comes to rest: the lowest empty cell, 9 for an
    // empty column, and 0 whenever rows 1..9 are occupied (whether or not row 0 is).
    virtual int32_t LandingRow(int32_t column);
    // Marks every line of at least the minimum run that shares a colour or a number, in all four
    // directions; the count of marked cells, or 0 when no line was found. Marks accumulate.
    virtual int32_t FindRuns();
    // Sets the fall target of every ball above a marked cell (fall targets must all be -1);
    // returns how many balls will fall.
    virtual int32_t ComputeFalls();
    // Empties the marked cells, then, when move is set, moves every ball to its fall target.
    virtual void ApplyFalls(bool move);
    // Every cell becomes empty.
    virtual void ClearCells();
    // Every mark becomes empty.
    virtual void ClearMarks();
    // Length of the run of balls of the start cell's colour from (column, row) along the step.
    virtual int32_t ColourRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep);
    // Length of the run of balls of the start cell's number from (column, row) along the step.
    virtual int32_t NumberRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep);
    // Marks `count` cells from (column, row) along the step.
    virtual void MarkRun(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep, int32_t count);
    // Number of marked cells (0..50).
    virtual int32_t MarkedCount();

    // Direct access to a cell, its mark and its fall target.
    Ball& Cell(int32_t column, int32_t row) { return cells[BoardGeometry::CellIndex(column, row)]; }
    const Ball& Cell(int32_t column, int32_t row) const {
        return cells[BoardGeometry::CellIndex(column, row)];
    }
    bool IsMarked(int32_t column, int32_t row) const {
        return !marks[BoardGeometry::CellIndex(column, row)].IsEmpty();
    }
    int32_t& FallTarget(int32_t column, int32_t row) {
        return fallTargets[BoardGeometry::CellIndex(column, row)];
    }
    // Every fall target := -1 (before ComputeFalls).
    void ResetFallTargets();
    // Number of occupied cells.
    int32_t OccupiedCount() const;

    Ball cells[BoardGeometry::kCells];
    // A mark that is not empty marks its cell for bursting; only emptiness is ever read.
    Ball marks[BoardGeometry::kCells];
    // Row to which the ball of a cell falls, or -1.
    int32_t fallTargets[BoardGeometry::kCells];
    // The shortest line that bursts.
    int32_t minimumRun = 3;

private:
    template <typename SameKind>
    int32_t Run(int32_t column, int32_t row, int32_t columnStep, int32_t rowStep, SameKind same);
    bool MarkLines(bool byNumber);
};
