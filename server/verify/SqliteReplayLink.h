// SqliteReplayLink: ReplaySqlLink on one SQLite connection of its own to the server's file.
//
// The file is opened (and migrated) by SqliteStorage first; this connection shares it under
// WAL, used by one thread at a time (a recursive mutex held through a statement or a whole
// transaction: SQLite's reads are local and short). Transactions are BEGIN IMMEDIATE: two
// processes never claim the same replay.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/verify/ReplaySqlLink.h"

class SqliteDb;

class SqliteReplayLink : public ReplaySqlLink {
public:
    explicit SqliteReplayLink(const std::string& path);
    ~SqliteReplayLink() override;

    bool SkipsLocked() const override { return false; }
    void InTransaction(const std::function<void()>& body) override;
    std::vector<SqlRow> Run(const char* sql, std::initializer_list<SqlParam> params) override;

private:
    std::recursive_mutex m_mutex;
    std::unique_ptr<SqliteDb> m_db;
};
