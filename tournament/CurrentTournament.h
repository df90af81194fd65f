// CurrentTournament: the process-wide current tournament and the rule that picks its record.
#pragma once

#include <cstdint>

#include "base/WString.h"

class TournamentList;
struct TournamentRecord;

namespace CurrentTournament {
// The current tournament id: 0 at program start, 0 is the local table. Loaded from
// "CURRENT_TORNAMENT_ID" by the start screen, changed by the tournament screen.
extern int32_t id;
// Back to the value at program start (for tests).
void Reset();
}  // namespace CurrentTournament

// The game key's path: string table entry 1 ("Software\ta-mon\Quellorbit").
WString GameKeyPath();
// The game key's path + "\Tournaments", the base of every TournamentList.
WString TournamentsPath();

// The record to use as the current tournament, from a list freshly loaded from
// TournamentsPath(): the one with the current id; else (the id set back to 0, in memory only)
// the local table; else a new local table (player "Player", max records 10) written now.
TournamentRecord* ResolveCurrentTournament(TournamentList& list);

// Whether games of the tournament may be played and sent at `now` (as LocalTimeSeconds counts):
// the local table always, a tournament from its start on. The server lists a tournament days
// before it starts and refuses every game played before its start.
bool TournamentStarted(const TournamentRecord& tournament, int32_t now);
// "Starts " and the start written month/day/year hour:minute without leading zeros, as the
// tournament screen writes the end: what Play shows for a tournament that has not started.
WString StartsText(const TournamentRecord& tournament);
