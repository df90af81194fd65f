// GameCheck: decides whether a game received from a player can stand in a tournament's table.
//
// Depends on nothing but the C++ library (the server is built without the game's code). A game
// arrives as its rendered score log, its score, its date in days since the tournament's start and
// the tournament's window and seed; CheckGame reads the log and refuses the game, with a short reason for
// the admin, when the log could not have come from a real game of that tournament or when the
// score is out of reach of the levels the log shows. The rules and the score bound are described
// in docs/server-game-check.md and beside the helpers (ScoreLogReader, ScoreBound).
#pragma once

#include <cstdint>
#include <string>

// A game as the server received it.
struct ReceivedGame {
    std::string log;           // the rendered score log, as sent ("A15/A64D2/22/A546/")
    int64_t score = 0;         // the score the player claims
    double timeDays = 0;       // the game's date in days since the tournament's start ("&time=")
    int64_t tourStartUtc = 0;  // the tournament's start, seconds since 1970 (UTC)
    int64_t tourEndUtc = 0;    // the tournament's end, seconds since 1970 (UTC)
    uint32_t tourSeed = 0;     // the tournament's seed, which every level's seed starts from
};

// The outcome of the check.
struct GameVerdict {
    bool accepted = false;
    std::string reason;  // empty when accepted; a short plain English reason for the admin otherwise
};

// Checks a received game: its log, its times against the tournament and its score.
GameVerdict CheckGame(const ReceivedGame& game);
