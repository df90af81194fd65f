// CurrentTournament: the rule that picks the current tournament's record, and the paths of the
// game key and its tournaments.
#pragma once

#include <cstdint>

#include "base/WString.h"

class TournamentList;
struct TournamentRecord;

// The game key's path: string table entry 1 ("Software\ta-mon\Quellorbit").
WString GameKeyPath();
// The game key's path + "\Tournaments", the base of every TournamentList.
WString TournamentsPath();

// The record to use as the current tournament `currentId` (0 is the local table), from a list
// freshly loaded from TournamentsPath(): the one with that id; else (`currentId` set back to 0,
// in memory only) the local table; else a new local table (player "Player", max records 10)
// written now.
TournamentRecord* ResolveCurrentTournament(TournamentList& list, int32_t& currentId);

// Whether games of the tournament may be played and sent at `now` (as LocalTimeSeconds counts):
// the local table always, a tournament from its start on. The server lists a tournament days
// before it starts and refuses every game played before its start.
bool TournamentStarted(const TournamentRecord& tournament, int32_t now);
// "Starts " and the start written month/day/year hour:minute without leading zeros, as the
// tournament screen writes the end: what Play shows for a tournament that has not started.
WString StartsText(const TournamentRecord& tournament);
