// ScoreBound: the highest and the lowest score a game of a given number of levels can reach.
//
// Depends on nothing but the C++ library. A recorded game always ends with a lost level, so a
// game whose log shows L level starts completed C = L - 1 levels. The rules that make points:
//   - a ball that bursts is worth 10 x (its column + 1): at most 50, and each ball bursts once;
//   - completing level N adds 50 x N (the level bonus);
//   - a burst that leaves the board empty adds half the score of that moment (integer division).
// Balls: level 1 places 20, every later level 15; the stock starts at 100, every ball thrown
// after the first of a level takes one from it, a throw that empties it ends the game unless that
// ball completes the level, and every completed level adds 3. So at most
//   B(L) = 20 + 15 C  (placed)  +  L + 100 + 3 C  (thrown)  =  19 L + 102   balls
// ever lie on the board, and bursts give at most 50 B(L) points. An empty board completes its
// level at once (nothing lies above the goal line), so the empty-board bonus comes at most once
// per completed level and never in the lost last one: at most C times. Since
// s -> s + s / 2 never decreases and adding points earlier never lowers the final score, the
// score is at most the sum of every point applied before all C bonuses:
//   Max(L) = h^C (50 B(L) + 25 C (C + 1)),   h(s) = s + s / 2 (integer division)
// (Max(1) = 6050, Max(2) = 10575, Max(3) = 18225). Scores never fall, and the level bonuses of
// the completed levels are always paid, so the score is at least
//   Min(L) = 25 C (C + 1)  (Min(1) = 0, Min(2) = 50, Min(3) = 150).
// The bound is loose (not every ball can burst in the rightmost column, nor every level end on an
// empty board), but no real game can pass it.
#pragma once

#include <cstdint>

class ScoreBound {
public:
    // Above every score a sent game can hold (scores travel as signed 32-bit numbers); Max
    // saturates here for games of many levels.
    static constexpr int64_t kCeiling = int64_t{1} << 40;

    // The most balls that ever lie on the board in a game of `levels` levels (1 or more).
    static int64_t MaxBalls(int64_t levels);
    // The highest score of a game of `levels` levels (1 or more).
    static int64_t Max(int64_t levels);
    // The lowest score of a game of `levels` levels (1 or more).
    static int64_t Min(int64_t levels);
};
