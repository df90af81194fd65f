// CountedTable: one reading of each table per replay mode.
#include "server/verify/CountedTable.h"

#include "server/verify/ReplayStore.h"

// Answers ranking queries from Storage or from the ReplayStore, as each tournament's replay mode
// demands. When replays are required, the table reads take verified games only; otherwise they
// take Storage's rows, and the preferred mode also marks those whose score is verified. The
// ReplayStore may be null: ModeOf then gives kOff, which is why the other branches use the pointer
// without a check. An account's own page starts from Storage in every mode and is filtered
// afterwards.
CountedTable::CountedTable(Storage& storage, ReplayStore* replays) : m_storage(storage), m_replays(replays) {}

ReplayMode CountedTable::ModeOf(const Tournament& tournament) const {
    return m_replays ? m_replays->ModeOf(tournament) : ReplayMode::kOff;
}

namespace {

// The entries of `storageRows` as a table of `mode` counts them (not required).
std::vector<CountedEntry> Marked(std::vector<TableEntry> storageRows, const Tournament& tournament,
                                 ReplayMode mode, ReplayStore* replays) {
    std::vector<CountedEntry> rows;
    rows.reserve(storageRows.size());
    for (TableEntry& entry : storageRows) {
        bool verified = false;
        if (mode == ReplayMode::kPreferred) {
            // One lookup per row, made in this mode only; with kOff the pointer may be null and is
            // not touched.
            std::optional<TableEntry> best = replays->VerifiedBest(tournament.id, entry.accountId);
            // Only the scores are compared, not the time or the submission. A row of 1200 whose
            // player has a verified best of 900 stays unmarked.
            verified = best && best->score == entry.score;
        }
        rows.push_back({std::move(entry), verified});
    }
    return rows;
}

// The callers pass rows from the ReplayStore's verified queries, so the mark is set without
// another lookup.
std::vector<CountedEntry> AllVerified(std::vector<TableEntry> entries) {
    std::vector<CountedEntry> rows;
    rows.reserve(entries.size());
    for (TableEntry& entry : entries) rows.push_back({std::move(entry), true});
    return rows;
}

}  // namespace

std::vector<CountedEntry> CountedTable::Top(const Tournament& tournament, int limit) const {
    ReplayMode mode = ModeOf(tournament);
    if (mode == ReplayMode::kRequired) return AllVerified(m_replays->TopVerified(tournament.id, limit));
    return Marked(m_storage.TopGames(tournament.id, limit), tournament, mode, m_replays);
}

std::vector<CountedEntry> CountedTable::TopAfter(const Tournament& tournament, const TableKey& after,
                                                 int limit) const {
    ReplayMode mode = ModeOf(tournament);
    if (mode == ReplayMode::kRequired) {
        return AllVerified(m_replays->TopVerifiedAfter(tournament.id, after, limit));
    }
    return Marked(m_storage.TopGamesAfter(tournament.id, after, limit), tournament, mode, m_replays);
}

std::vector<CountedEntry> CountedTable::TopBefore(const Tournament& tournament, const TableKey& before,
                                                  int limit) const {
    ReplayMode mode = ModeOf(tournament);
    if (mode == ReplayMode::kRequired) {
        return AllVerified(m_replays->TopVerifiedBefore(tournament.id, before, limit));
    }
    return Marked(m_storage.TopGamesBefore(tournament.id, before, limit), tournament, mode, m_replays);
}

int64_t CountedTable::Players(const Tournament& tournament) const {
    // The count comes from the same source as the rows of Top.
    if (ModeOf(tournament) == ReplayMode::kRequired) return m_replays->CountVerifiedPlayers(tournament.id);
    return m_storage.CountPlayers(tournament.id);
}

// Gives one standing per tournament, in the order of the input. Those that require replays are
// filled in place, while the rest are gathered and read from Storage in a single call.
std::vector<Standing> CountedTable::Standings(const std::vector<Tournament>& tournaments) const {
    std::vector<Standing> standings(tournaments.size());
    std::vector<int64_t> accepted;  // the ids read from Storage, and where each goes
    std::vector<size_t> places;
    for (size_t i = 0; i < tournaments.size(); ++i) {
        const Tournament& tournament = tournaments[i];
        if (ModeOf(tournament) == ReplayMode::kRequired) {
            standings[i].players = m_replays->CountVerifiedPlayers(tournament.id);
            std::vector<TableEntry> best = m_replays->TopVerified(tournament.id, 1);
            // Without a verified game, best stays as constructed.
            if (!best.empty()) standings[i].best = std::move(best.front());
        } else {
            accepted.push_back(tournament.id);
            places.push_back(i);
        }
    }
    if (accepted.empty()) return standings;
    std::vector<Standing> read = m_storage.Standings(accepted);
    // Relies on Storage answering in the order of the ids. If the second of three tournaments
    // requires replays, places is {0, 2} and read[1] goes to standings[2]. A result that is too
    // short makes at() throw.
    for (size_t i = 0; i < places.size(); ++i) standings[places[i]] = std::move(read.at(i));
    return standings;
}

CountedTable::AccountPage CountedTable::OfAccount(int64_t accountId, const std::optional<Tournament>& after,
                                                  int limit) const {
    AccountPage page;
    // One row beyond the page tells whether another follows.
    std::vector<PlayerGame> games = m_storage.PlayerGames(accountId, after, limit + 1);
    if (games.size() > static_cast<size_t>(limit)) {
        games.pop_back();
        // The last game kept becomes the next call's `after`: with a limit of 20 and 21 rows, that
        // is the 20th. The limit must be at least 1, so that a row is left after the pop. This is
        // copied before the loop moves the tournaments out, and before unverified games are
        // dropped, so a short or even empty page can still have an older one.
        page.older = games.back().tournament;
    }
    std::vector<std::pair<int64_t, TableEntry>> verified;
    // A flag and not verified.empty(), since an account without verified games would otherwise be
    // read again for each game. With all modes off, nothing is read.
    bool verifiedRead = false;
    for (PlayerGame& game : games) {
        ReplayMode mode = ModeOf(game.tournament);
        if (mode == ReplayMode::kOff) {
            page.games.emplace_back(std::move(game.tournament), CountedEntry{std::move(game.entry), false});
            continue;
        }
        if (!verifiedRead) {
            verified = m_replays->VerifiedOfAccount(accountId);
            verifiedRead = true;
        }
        std::optional<TableEntry> best;
        for (const auto& [id, entry] : verified) {
            if (id == game.tournament.id) best = entry;
        }
        if (mode == ReplayMode::kRequired) {
            // Storage's game only names the tournament here; the verified best replaces its entry
            // and may have a different score. Without one the game is left out of the page.
            if (best)
                page.games.emplace_back(std::move(game.tournament), CountedEntry{std::move(*best), true});
            continue;
        }
        // Worked out before the entry is moved from, by the same score rule as in Marked.
        bool marked = best && best->score == game.entry.score;
        page.games.emplace_back(std::move(game.tournament), CountedEntry{std::move(game.entry), marked});
    }
    return page;
}
