// CountedTable: one reading of each table per replay mode.
#include "server/verify/CountedTable.h"

#include "server/verify/ReplayStore.h"

CountedTable::CountedTable(Storage& storage, ReplayStore* replays) : m_storage(storage), m_replays(replays) {}

ReplayMode CountedTable::ModeOf(const Tournament& tournament) const {
    return m_replays ? m_replays->ModeOf(tournament) : ReplayMode::kOff;
}

std::vector<CountedEntry> CountedTable::Top(const Tournament& tournament, int limit) const {
    ReplayMode mode = ModeOf(tournament);
    std::vector<CountedEntry> rows;
    if (mode == ReplayMode::kRequired) {
        for (TableEntry& entry : m_replays->TopVerified(tournament.id, limit)) {
            rows.push_back({std::move(entry), true});
        }
        return rows;
    }
    for (TableEntry& entry : m_storage.TopGames(tournament.id, limit)) {
        bool verified = false;
        if (mode == ReplayMode::kPreferred) {
            std::optional<TableEntry> best = m_replays->VerifiedBest(tournament.id, entry.accountId);
            verified = best && best->score == entry.score;
        }
        rows.push_back({std::move(entry), verified});
    }
    return rows;
}

int64_t CountedTable::Players(const Tournament& tournament) const {
    if (ModeOf(tournament) == ReplayMode::kRequired) return m_replays->CountVerifiedPlayers(tournament.id);
    return m_storage.CountPlayers(tournament.id);
}

std::vector<std::pair<Tournament, CountedEntry>> CountedTable::OfAccount(int64_t accountId) const {
    std::vector<std::pair<Tournament, CountedEntry>> games;
    std::vector<std::pair<int64_t, TableEntry>> verified;
    if (m_replays) verified = m_replays->VerifiedOfAccount(accountId);
    auto verifiedScore = [&verified](int64_t tourId) -> std::optional<TableEntry> {
        for (const auto& [id, entry] : verified) {
            if (id == tourId) return entry;
        }
        return std::nullopt;
    };
    for (auto& [tourId, entry] : m_storage.GamesOfAccount(accountId)) {
        std::optional<Tournament> tournament = m_storage.FindTournament(tourId);
        if (!tournament) continue;
        ReplayMode mode = ModeOf(*tournament);
        std::optional<TableEntry> best = mode == ReplayMode::kOff ? std::nullopt : verifiedScore(tourId);
        if (mode == ReplayMode::kRequired) {
            if (best) games.emplace_back(*tournament, CountedEntry{*best, true});
            continue;
        }
        bool marked = best && best->score == entry.score;
        games.emplace_back(*tournament, CountedEntry{std::move(entry), marked});
    }
    return games;
}
