// GameResults: what the last lost game left for the screens that follow it (the hall of fame
// and the new record screen).
#pragma once

#include <cstdint>

namespace GameResults {
// The last local game entered the local table among its first seven records.
extern bool topSeven;
// Index in the local table of the last local game's record, or -1 (no local game recorded since
// the last game started, or the last game was a tournament game).
extern int32_t lastEntryIndex;
// Both back to (false, -1), as at the start of every game.
void Reset();
}  // namespace GameResults
