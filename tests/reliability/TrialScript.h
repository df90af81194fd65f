// TrialScript: the scripted run that the reliability tests play and kill, its start time and
// the integrity check of the hive it leaves.
#pragma once

#include <sqlite3.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "reliability/StoreModel.h"

namespace reliability {

// Play from the menu; the game, lost untouched, scores 360 and opens the new record screen,
// where the old name is erased and "T<trial>" typed; OK shows the hall of fame. From there the
// menu, the options, the music box and one ball effect (hiding on odd trials, bursts on even
// ones), and back to the menu, which stores the options.
inline void AddOptionsAndGame(int trial, RunPlan* plan, std::string* script) {
    *script += "8500 tap 90 110\n";
    plan->typedName = "T" + std::to_string(trial);
    int tick = 173000;
    for (int i = 0; i < 8; ++i, tick += 50) *script += std::to_string(tick) + " char 8\n";
    for (char c : plan->typedName)
        *script += std::to_string(tick += 50) + " char " + std::to_string(int(c)) + "\n";
    *script += "175000 tap 130 200\n177000 tap 180 50\n178000 tap 90 188\n178500 tap 185 172\n";
    *script += trial % 2 ? "178800 tap 90 208\n" : "178800 tap 90 231\n";
    *script += "179200 tap 180 50\n";
}

// The local time a trial starts at: one day per trial, so that a record's date names its run.
inline int64_t TrialStart(int trial) {
    return 1767268800 + static_cast<int64_t>(trial) * 86400;  // 2026-01-01 12:00:00 + trial days
}

inline std::string TimeText(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm parts;
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

inline std::string IntegrityOf(const std::string& hive) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        else
            answer = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return answer;
}

}  // namespace reliability
