// BoardRules: the rules of the play screen that work on a board alone: which column a screen x
// falls in, whether the falling ball may slide, and the random balls placed at a level start.
//
// The game scene calls these and adds the pictures; tests call them without a scene.
#pragma once

#include <cstdint>

#include "game/Ball.h"

class Board;
class GameRandom;

namespace BoardRules {

// How many balls PlaceRandomBall draws before it stops looking for one that forms no line.
constexpr int32_t kMaxDraws = 200;

// The largest column i with columnX[i] <= x; 0 when x lies left of the board.
int32_t ColumnIndex(const int32_t columnX[], int32_t x);
// Left edge of the column of x.
int32_t ColumnX(const int32_t columnX[], int32_t x);

// Whether the falling ball with its top edge at y may slide from the column at fromX to the
// column at toX: every cell of the row just below the ball, from the start column to the target
// column inclusive, must be empty. Equal x values are always clear.
bool PathClear(const Board& board, int32_t y, int32_t fromX, int32_t toX);

struct Placement {
    Ball ball;
    // Draws made (1..kMaxDraws).
    int32_t draws;
    // True when no draw avoided a line and the ball forming the fewest marked cells was kept.
    bool gaveIn;
};

// Puts a random ball into the empty cell (column, row), seeding `random` with `tick` (the tick
// count), and draws again while the ball would complete a line anywhere on the
// board. After kMaxDraws draws it keeps the draw that marked the fewest cells, so the board is
// always filled. Leaves the marks empty.
Placement PlaceRandomBall(Board& board, int32_t column, int32_t row, int32_t tick, GameRandom& random);

// The next cell that FillBalls fills: the lowest empty cell, row by row from the bottom, left to
// right. False when the board is full.
bool NextFillCell(const Board& board, int32_t* column, int32_t* row);

}  // namespace BoardRules
