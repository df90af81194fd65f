// PostgresReplayLink: ReplaySqlLink on a small pool of PostgreSQL connections of its own.
//
// The database is migrated by PostgresStorage first. A statement takes an idle connection (or
// makes one, up to DbSettings::poolMax) and gives it back; InTransaction holds one for the
// whole body, and the statements the body runs on this thread use it (a thread-local mark).
// A lost connection is not given back; a transaction that meets a serialization failure or a
// deadlock is run again (a few times). Every wait is bounded by the same DbSettings as the
// storage's.
// Threads: any; the idle connections are guarded by m_mutex, a connection in use belongs to
// the one thread that took it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/DbSettings.h"
#include "server/verify/ReplaySqlLink.h"

class PostgresDb;

class PostgresReplayLink : public ReplaySqlLink {
public:
    // Connects once at once; throws StorageError when it cannot.
    PostgresReplayLink(std::string uri, const DbSettings& settings);
    ~PostgresReplayLink() override;

    bool SkipsLocked() const override { return true; }
    void InTransaction(const std::function<void()>& body) override;
    std::vector<SqlRow> Run(const char* sql, std::initializer_list<SqlParam> params) override;

private:
    std::unique_ptr<PostgresDb> Take();
    void GiveBack(std::unique_ptr<PostgresDb> db);
    std::vector<SqlRow> RunOn(PostgresDb& db, const char* sql, std::initializer_list<SqlParam> params);

    std::string m_uri;
    DbSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PostgresDb>> m_idle;
    size_t m_open = 0;  // connections made and not yet dropped, idle or in use
};
