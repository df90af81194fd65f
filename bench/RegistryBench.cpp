// RegistryBench: the cost of storing a finished game's score table in the registry hive.
//
//   BM_ScoreTableSave  one save of a full local table (ten records with logs) into a hive file
//                      in a temporary directory; each iteration changes every record, so every
//                      value is really written (an insert at the top moves every record). Count the syncs of
//                      one save with strace -f -c -e trace=fsync,fdatasync over a fixed number of iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentRecord.h"

namespace {

void BM_ScoreTableSave(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellorbit-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    Registry::SetHivePath(pattern + "/registry.sqlite3");
    Registry::OpenHive();
    TournamentRecord local;
    local.player = u"Player";
    local.keyPath = u"Software\\Bench\\Tournaments\\0";
    ScoreTable table;
    table.Load(local);
    for (int i = 0; i < 10; ++i) {
        auto* record = new ScoreRecord;
        record->playerName = u"Player";
        record->score = static_cast<uint32_t>(1000 - i);
        record->log = u"A15/A64D2/22/A546/";
        table.Insert(record);
    }
    uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < table.Count(); ++i) {
            ScoreRecord* record = table.RecordAt(i);
            record->date = static_cast<int32_t>(round);
            record->score = round * 1000 - static_cast<uint32_t>(i);
            record->playerName = WString(u"Player ") + WString::FromInt(static_cast<int32_t>(round));
            record->log = WString(u"A1") + WString::FromInt(static_cast<int32_t>(round)) + u"/22/";
        }
        table.Save();
    }
    Registry::CloseHive();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}
BENCHMARK(BM_ScoreTableSave)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
