// CountedTable: the games that count in a tournament's table under its replay mode.
//
// The protocol's table, the web pages and their JSON all read it, so a game counts in one
// exactly when it counts in the others:
//   off        the accepted bests (Storage::TopGames), no marks
//   preferred  the accepted bests, each marked verified when the player's verified best has
//              its score
//   required   the verified bests only (ReplayStore::TopVerified), all marked verified
// Without a replay store (replays switched off for the server) every tournament reads as off.
#pragma once

#include <cstdint>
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
    // How many players the table has.
    int64_t Players(const Tournament& tournament) const;
    // The player's counted bests, newest tournament first (tournaments the caller reads).
    std::vector<std::pair<Tournament, CountedEntry>> OfAccount(int64_t accountId) const;

private:
    Storage& m_storage;
    ReplayStore* m_replays;
};
