// ReplayExport: one stored record's replay out to a file.
#include "shell/ReplayExport.h"

#include <string>

#include "base/Log.h"
#include "shell/CommandLine.h"
#include "shell/ReplayFile.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

// Looks up one stored record in three steps, tournament, then score table, then rank, and hands
// its replay bytes unchanged to WriteReplayFile. Each step needs the one before it, and a failed
// step logs its reason and returns 1 before any file is touched.
int32_t ExportReplay(const ExportReplayOptions& options) {
    TournamentList list;
    list.Load(TournamentsPath());
    int32_t id = options.table;
    TournamentRecord* tournament = ResolveCurrentTournament(list, id);
    const std::string table = std::to_string(options.table), rank = std::to_string(options.rank);
    // The lookup may settle on another tournament and change id to match. Without this comparison
    // a record of the wrong table would be exported.
    if (id != options.table) {
        LogMessage(LogLevel::kError, "--export-replay: there is no tournament %s", table.c_str());
        return 1;
    }
    ScoreTable scores;
    scores.Load(*tournament);
    // Ranks count from 1 and records from 0, so rank 1 reads index 0.
    const ScoreRecord* record = scores.RecordAt(options.rank - 1);
    if (!record) {
        LogMessage(LogLevel::kError, "--export-replay: table %s has no record at rank %s (it holds %d)",
                   table.c_str(), rank.c_str(), scores.Count());
        return 1;
    }
    if (record->replay.empty()) {
        LogMessage(LogLevel::kError, "--export-replay: the record at rank %s of table %s has no replay",
                   rank.c_str(), table.c_str());
        return 1;
    }
    std::string error;
    if (!WriteReplayFile(options.path, record->replay, &error)) {
        LogMessage(LogLevel::kError, "--export-replay: %s", error.c_str());
        return 1;
    }
    return 0;
}
