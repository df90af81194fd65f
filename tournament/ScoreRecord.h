// ScoreRecord: one stored score of a tournament's table (Tournaments\<id>\<place>).
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

// The longest replay a record keeps, as the replay format bounds a file.
constexpr uint32_t kScoreReplayMaxBytes = 1u << 20;

struct ScoreRecord {
    uint32_t score = 0;           // "SCORE"
    int32_t date = 0;             // "SCORE_DATE": seconds from the tournament's start to the game's end
                                  // (for the local table, whose start is 0, the absolute time)
    WString playerName;           // "PLAYER_NAME"
    WString keyPath;              // where the record was loaded from; empty for new records
    WString log;                  // "SCORE_LOG" (rendered ScoreLog, length in "SCORE_LOG_LEN"); empty for
                                  // local games
    std::vector<uint8_t> replay;  // "REPLAY" (REG_BINARY, docs/replay-format.md); empty when the
                                  // game was stored without one
};
