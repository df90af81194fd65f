// Ball: the content of one board cell, a colour and a printed number, or empty.
#pragma once

#include <cstdint>

struct Ball {
    // 0 purple, 1 red, 2 blue, 3 green, 4 yellow; -1 in an empty cell.
    int32_t colour = -1;
    // 0..3, printed on the ball as 1..4; -1 in an empty cell.
    int32_t number = -1;

    // A cell counts as empty only when both fields are -1.
    bool IsEmpty() const { return colour == -1 && number == -1; }
    bool operator==(const Ball& other) const { return colour == other.colour && number == other.number; }
};

// The empty cell.
constexpr Ball kNoBall{-1, -1};

constexpr int32_t kBallColours = 5;
constexpr int32_t kBallNumbers = 4;
