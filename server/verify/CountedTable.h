// CountedTable: the games that count in a tournament's table under its replay mode.
//
// The protocol's table, the web pages and their JSON all read it, so a game counts in one
// exactly when it counts in the others:
//   off        the accepted bests (Storage::TopGames), no marks
//   preferred  the accepted bests, each marked verified when the player's verified best has
//              its score
//   required   the verified bests only (ReplayStore::TopVerified), all marked verified
// Without a replay store (replays switched off for the server) every tournament reads as off.
// A table is read from its top or from a key (TableKey): in a verified table the key's last
// part, each entry's submissionId, is the id of the replay behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "server/storage/Storage.h"
#include "server/verify/ReplayMode.h"

class ReplayStore;

struct CountedEntry {
    TableEntry entry;
    bool verified = false;
};

class CountedTable {
public:
    // `replays` may be null. Both must outlive the table.
    CountedTable(Storage& storage, ReplayStore* replays);

    ReplayMode ModeOf(const Tournament& tournament) const;
    // The best `limit` entries, in the table's order.
    std::vector<CountedEntry> Top(const Tournament& tournament, int limit) const;
    // Up to `limit` entries after `after`, in the table's order (Storage::TopGamesAfter).
    std::vector<CountedEntry> TopAfter(const Tournament& tournament, const TableKey& after, int limit) const;
    // Up to `limit` entries before `before`, the nearest ones, in the table's order.
    std::vector<CountedEntry> TopBefore(const Tournament& tournament, const TableKey& before,
                                        int limit) const;
    // How many players the table has.
    int64_t Players(const Tournament& tournament) const;
    // Players and Top(tournament, 1) of each tournament, in their order; the tournaments whose
    // table is the accepted bests are read in one Storage::Standings call.
    std::vector<Standing> Standings(const std::vector<Tournament>& tournaments) const;

    // A page of a player's counted bests, newest tournament first.
    struct AccountPage {
        std::vector<std::pair<Tournament, CountedEntry>> games;
        // Where the next page starts (the last tournament read); none when this is the last.
        std::optional<Tournament> older;
    };
    // The player's counted bests in the `limit` tournaments played after `after` (none: from
    // the newest). A tournament whose table counts verified games only shows the player's
    // verified best, or no row, so a page may have fewer rows than `limit`.
    AccountPage OfAccount(int64_t accountId, const std::optional<Tournament>& after, int limit) const;

private:
    Storage& m_storage;
    ReplayStore* m_replays;
};
