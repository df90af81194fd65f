// TournamentRecord: one tournament as the registry stores it under Tournaments\<id>.
//
// Id 0 is the local high-score table; every other tournament comes from the tournament service.
#pragma once

#include <cstdint>

#include "base/WString.h"

struct TournamentRecord {
    WString player;           // "TOURNAMENT_PLAYER": name this tournament's results are kept under
    WString title;            // "TOURNAMENT_TITLE"
    WString keyPath;          // registry path of the tournament's key
    int32_t start = 0;        // "TOURNAMENT_START_DATE", seconds as LocalTimeSeconds counts them
    int32_t end = 0;          // "TOURNAMENT_END_DATE" (only shown)
    uint32_t id = 0;          // "TOURNAMENT_ID"; 0 is the local table
    uint32_t seed = 0;        // "TOURNAMENT_SEED": random seed of the tournament's games
    int32_t maxRecords = 10;  // "TOURNAMENT_MAX_RECORDS": how many scores are stored
};
