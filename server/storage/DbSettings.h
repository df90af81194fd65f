// DbSettings: how long the server waits on a PostgreSQL database, and how many connections it
// keeps to it (serve's --db-* flags). The SQLite engine has no use for them.
#pragma once

#include <cstddef>
#include <cstdint>

struct DbSettings {
    // A connection must be made within this (libpq's connect_timeout).
    int64_t connectTimeoutSeconds = 5;
    // One statement, a wait for a row or table lock, and a transaction left open by a client
    // that stopped talking: each ends with an error after this long.
    int64_t statementTimeoutSeconds = 5;
    int64_t lockTimeoutSeconds = 2;
    int64_t idleInTransactionSeconds = 10;
    // A peer that stops answering on TCP: unacknowledged data is given up after this long
    // (tcp_user_timeout), and an idle connection is probed by keepalives to the same bound.
    int64_t tcpTimeoutSeconds = 10;
    // At most this many connections open at once; a request waits for a free one at most the
    // statement time-out. Idle ones are closed after poolIdleSeconds.
    size_t poolMax = 10;
    int64_t poolIdleSeconds = 60;
};
