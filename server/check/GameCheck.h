// GameCheck: whether a received game's log is believable (placeholder).
//
// PLACEHOLDER so that the server builds until the game checks land from their own branch
// (servercheck), which replaces this folder. It refuses every game.
#pragma once

#include <cstdint>
#include <string>

struct ReceivedGame {
    std::string log;
    int64_t score = 0;
    double timeDays = 0;
    int64_t tourStartUtc = 0;
    int64_t tourEndUtc = 0;
};

struct GameVerdict {
    bool accepted = false;
    std::string reason;  // empty when accepted
};

GameVerdict CheckGame(const ReceivedGame& game);
