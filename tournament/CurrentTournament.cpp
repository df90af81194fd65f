// CurrentTournament: the rule that resolves the current tournament id to a record.
#include "tournament/CurrentTournament.h"

#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

WString GameKeyPath() {
    return LoadText(StringIds::kRegistryPath);
}

WString TournamentsPath() {
    return GameKeyPath() + WString(u"\\Tournaments");
}

// The id is kept signed but searched as unsigned, so 3000000000 arrives as -1294967296 and the
// cast restores it. The result points to the list's own entry.
TournamentRecord* ResolveCurrentTournament(TournamentList& list, int32_t& currentId) {
    TournamentRecord* record = list.FindById(static_cast<uint32_t>(currentId));
    if (record) return record;
    // The chosen tournament is gone: back to the local table, in memory only.
    currentId = 0;
    // The second lookup protects an existing local table: going straight to AddOrUpdate would
    // overwrite its player with "Player".
    record = list.FindById(0);
    if (record) return record;
    TournamentRecord local;
    local.player = u"Player";
    local.maxRecords = 10;
    local.keyPath = list.BasePath() + WString(u"\\0");
    return list.AddOrUpdate(local);
}

// The start second is included. Id 0, the local table, counts as started whatever its start holds.
bool TournamentStarted(const TournamentRecord& tournament, int32_t now) {
    return tournament.id == 0 || now >= tournament.start;
}

WString StartsText(const TournamentRecord& tournament) {
    const LocalDate date = BreakDownLocalTime(tournament.start);
    return WString(u"Starts ") + WString::FromInt(date.month) + u"/" + WString::FromInt(date.day) + u"/" +
           WString::FromInt(date.year) + u" " + WString::FromInt(date.hour) + u":" +
           WString::FromInt(date.minute);
}
