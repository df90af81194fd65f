// ReplayCommands: the protocol's two replay commands, after the request is read and the login
// checked (TourProtocol does both, as for its own commands).
//
//   setTourReplay  the replay of a game the server answered OK: queued for verification when
//                  it would better the player's verified best in a tournament that takes replays
//   getTourReplay  the replay behind a table entry (by rank), when the entry is verified
//
// Replies and their states: docs/server-protocol.md ("Replays"). Depends on the storage, the
// replay store, the counted table and the clock; `queued` is told of every replay queued.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/http/HttpMessage.h"

struct Account;
class Clock;
class CountedTable;
class ReplayStore;
class Storage;

class ReplayCommands {
public:
    // Everything given must outlive the commands.
    ReplayCommands(Storage& storage, ReplayStore& replays, const CountedTable& table, const Clock& clock,
                   std::function<void()> queued);

    HttpReply Store(int64_t productId, int64_t tourId, int64_t score, const std::string& replay,
                    const Account& account);
    HttpReply Fetch(int64_t productId, int64_t tourId, int64_t rank);

private:
    Storage& m_storage;
    ReplayStore& m_replays;
    const CountedTable& m_table;
    const Clock& m_clock;
    std::function<void()> m_queued;
};
