// ReplayPlayback: plays a replay back to the game's end as fast as the logic runs, with nothing
// drawn, on a frame host of its own, and says what the game came to. What --verify-replay and
// the tests of replays run.
//
// Needs an empty scene stack and no game running (the frame clock is live); leaves both so. The
// game scene runs with a fresh session (no hive, no sound device: nothing is read or written but
// the replay); Play needs the virtual clock (EnableVirtualClock) so that a nested wait that
// sleeps does not take real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/Board.h"

class Replay;

struct ReplayOutcome {
    int32_t score = 0;
    int32_t levels = 0;  // the level the game ended in
    int32_t balls = 0;   // balls thrown
    std::string log;     // the rendered score log of a tournament game; empty for the local table
    Board board;         // the board the game ended on
    size_t frames = 0;   // frames played
};

class ReplayPlayback {
public:
    // False with a one-line reason when the replay ends before the game does or the game ends
    // before the replay does (it does not play as it was recorded).
    static bool Play(const Replay& replay, ReplayOutcome* outcome, std::string* error);
};
