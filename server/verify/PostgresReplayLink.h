// PostgresReplayLink: ReplaySqlLink on one PostgreSQL connection of its own.
//
// The database is migrated by PostgresStorage first. The connection is made again when it was
// lost; a transaction that meets a serialization failure or a deadlock is run again (a few
// times). Every wait is bounded by the same DbSettings as the storage's.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/storage/DbSettings.h"
#include "server/verify/ReplaySqlLink.h"

class PostgresDb;

class PostgresReplayLink : public ReplaySqlLink {
public:
    // Connects at once; throws StorageError when it cannot.
    PostgresReplayLink(std::string uri, const DbSettings& settings);
    ~PostgresReplayLink() override;

    bool SkipsLocked() const override { return true; }
    void InTransaction(const std::function<void()>& body) override;
    std::vector<SqlRow> Run(const char* sql, std::initializer_list<SqlParam> params) override;

private:
    PostgresDb& Connection();

    std::recursive_mutex m_mutex;
    std::string m_uri;
    DbSettings m_settings;
    std::unique_ptr<PostgresDb> m_db;
    int m_depth = 0;                                // InTransaction calls running
    std::map<const char*, std::string> m_numbered;  // "?" SQL -> "$n" SQL
};
