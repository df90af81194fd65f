// StoreModel: what the game's hive may hold after a run that was stopped at any moment.
//
// A run changes the options (the music and one ball effect) and plays a local game whose
// record may get a typed name. Every such change is kept whole or not at all, so the hive after
// the run is the hive before it with some of these changes applied whole: nothing that was
// stored before is lost or changed, and no record is half written or made of two games.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "reliability/GameRun.h"

namespace reliability {

struct StoredScore {
    std::string name, log;
    uint64_t score = 0;
    int64_t date = 0;
    bool operator==(const StoredScore& other) const {
        return name == other.name && log == other.log && score == other.score && date == other.date;
    }
};

struct StoreState {
    std::map<std::string, std::string> options;  // the game key's values
    std::string player;                          // the local table's TOURNAMENT_PLAYER
    std::vector<StoredScore> table;              // the local table, place 0 first
    std::vector<std::string> problems;           // half-written keys found while reading
};

inline StoreState ReadState(const HiveValues& values) {
    StoreState state;
    auto game = values.find("");
    if (game != values.end()) state.options = game->second;
    const std::string local = "\\Tournaments\\0";
    auto tournament = values.find(local);
    if (tournament != values.end()) {
        for (const char* name :
             {"TOURNAMENT_PLAYER", "TOURNAMENT_TITLE", "TOURNAMENT_START_DATE", "TOURNAMENT_END_DATE",
              "TOURNAMENT_ID", "TOURNAMENT_SEED", "TOURNAMENT_MAX_RECORDS"})
            if (!tournament->second.count(name))
                state.problems.push_back("the local table lacks " + std::string(name));
        if (tournament->second.count("TOURNAMENT_PLAYER"))
            state.player = tournament->second.at("TOURNAMENT_PLAYER");
    }
    for (const auto& [path, record] : values) {
        if (path.rfind(local + "\\", 0) != 0) continue;
        const std::string place = path.substr(local.size() + 1);
        if (place != std::to_string(state.table.size())) {
            state.problems.push_back("score key " + place + " out of order");
            continue;
        }
        StoredScore score;
        for (const char* name : {"PLAYER_NAME", "SCORE", "SCORE_DATE", "SCORE_LOG_LEN", "SCORE_LOG"})
            if (!record.count(name)) state.problems.push_back("record " + place + " lacks " + name);
        if (record.count("PLAYER_NAME")) score.name = record.at("PLAYER_NAME");
        if (record.count("SCORE")) score.score = std::stoull(record.at("SCORE"));
        if (record.count("SCORE_DATE")) score.date = std::stoll(record.at("SCORE_DATE"));
        if (record.count("SCORE_LOG")) score.log = record.at("SCORE_LOG");
        if (record.count("SCORE_LOG_LEN") && record.at("SCORE_LOG_LEN") != std::to_string(score.log.size()))
            state.problems.push_back("record " + place + " has a log of another length");
        state.table.push_back(score);
    }
    return state;
}

// One run's changes as the checker knows them.
struct RunPlan {
    std::string typedName;  // the name typed on the new record screen ("" when none)
    int64_t firstDate = 0;  // the run's records are dated in [firstDate, lastDate]
    int64_t lastDate = 0;
};

// Finds what is wrong with `after` as the successor of `before`; empty when nothing is.
inline std::vector<std::string> CheckRun(const StoreState& before, const StoreState& after,
                                         const RunPlan& plan) {
    std::vector<std::string> problems = after.problems;
    auto option = [&](const StoreState& s, const char* name) {
        auto it = s.options.find(name);
        return it == s.options.end() ? std::string("-") : it->second;
    };
    // The options: as before, or the run's change whole (music flipped, exactly one effect).
    if (option(after, "BURST_BALLS") != "-" && option(after, "HIDING_BALLS") != "-" &&
        (option(after, "BURST_BALLS") == "1") == (option(after, "HIDING_BALLS") == "1"))
        problems.push_back("ball effects half stored: burst " + option(after, "BURST_BALLS") + ", hiding " +
                           option(after, "HIDING_BALLS"));
    for (const char* name :
         {"MUSIC_ONOFF", "SOUND_VOLUME", "BURST_BALLS", "HIDING_BALLS", "CURRENT_TORNAMENT_ID"})
        if (option(before, name) != "-" && option(after, name) == "-")
            problems.push_back(std::string("option lost: ") + name);
    if (option(before, "SOUND_VOLUME") != "-" &&
        option(after, "SOUND_VOLUME") != option(before, "SOUND_VOLUME"))
        problems.push_back("the volume changed though nobody moved it");

    // The table: the old records in their order, with at most one new record of this run.
    std::vector<StoredScore> old;
    int newIndex = -1;
    for (size_t i = 0; i < after.table.size(); ++i) {
        const StoredScore& s = after.table[i];
        if (s.date >= plan.firstDate && s.date <= plan.lastDate) {
            if (newIndex >= 0) problems.push_back("two records of one run");
            newIndex = static_cast<int>(i);
        } else {
            old.push_back(s);
        }
    }
    const size_t kept = std::min(before.table.size(), newIndex >= 0 ? size_t{9} : size_t{10});
    if (old.size() != kept || !std::equal(old.begin(), old.end(), before.table.begin()))
        problems.push_back("stored records were lost or changed (" + std::to_string(before.table.size()) +
                           " before, " + std::to_string(old.size()) + " old ones after)");
    if (newIndex < 0) {
        if (after.player != before.player) problems.push_back("the player's name changed without a record");
        return problems;
    }
    const StoredScore& added = after.table[static_cast<size_t>(newIndex)];
    if (newIndex > 0 && after.table[static_cast<size_t>(newIndex) - 1].score <= added.score)
        problems.push_back("the new record is below an equal or lower score");
    if (static_cast<size_t>(newIndex) + 1 < after.table.size() &&
        after.table[static_cast<size_t>(newIndex) + 1].score > added.score)
        problems.push_back("the new record is above a higher score");
    if (!added.log.empty()) problems.push_back("a local record with a log");
    const bool named = !plan.typedName.empty() && added.name == plan.typedName;
    // A first game names its record with the default player of the table it creates.
    const std::string oldPlayer = before.player.empty() ? std::string("Player") : before.player;
    if (!named && added.name != oldPlayer)
        problems.push_back("the new record's name '" + added.name + "' is no name of this run");
    if (named != (after.player == plan.typedName && !plan.typedName.empty()))
        problems.push_back("the typed name and the record it names were stored apart (record '" + added.name +
                           "', player '" + after.player + "')");
    return problems;
}

}  // namespace reliability
