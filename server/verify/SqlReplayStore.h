// SqlReplayStore: the ReplayStore written once in SQL that SQLite and PostgreSQL both take.
//
// Depends on a ReplaySqlLink for the engine (SqliteReplayLink, PostgresReplayLink). The one
// statement that differs is the queue's claim: PostgreSQL skips the rows that another
// process's claim holds locked (FOR UPDATE SKIP LOCKED), SQLite's write transaction already
// keeps other writers out.
#pragma once

#include <memory>

#include "server/verify/ReplayStore.h"

class ReplaySqlLink;

class SqlReplayStore : public ReplayStore {
public:
    explicit SqlReplayStore(std::unique_ptr<ReplaySqlLink> link);
    ~SqlReplayStore() override;

    void SetTournamentMode(int64_t tourId, ReplayMode mode) override;
    void SetSeriesMode(int64_t seriesId, ReplayMode mode) override;
    ReplayMode ModeOf(const Tournament& tournament) override;
    ReplayAdd AddReplay(int64_t tourId, int64_t accountId, int64_t claimedScore, const std::string& data,
                        const std::string& digest, int64_t nowUtc, int64_t* id) override;
    std::optional<PendingReplay> ClaimNext(int64_t nowUtc, int64_t leaseSeconds) override;
    void ReleaseClaim(int64_t id) override;
    ReplayState FinishReplay(int64_t id, const ReplayVerdict& verdict, int64_t nowUtc,
                             std::string* reason) override;
    std::vector<TableEntry> TopVerified(int64_t tourId, int limit) override;
    std::vector<TableEntry> TopVerifiedAfter(int64_t tourId, const TableKey& after, int limit) override;
    std::vector<TableEntry> TopVerifiedBefore(int64_t tourId, const TableKey& before, int limit) override;
    std::optional<TableEntry> VerifiedBest(int64_t tourId, int64_t accountId) override;
    int64_t CountVerifiedPlayers(int64_t tourId) override;
    std::vector<std::pair<int64_t, TableEntry>> VerifiedOfAccount(int64_t accountId) override;
    std::optional<std::string> VerifiedReplay(int64_t tourId, int64_t accountId, int64_t score) override;
    ReplayCounts Counts(int64_t tourId) override;
    std::vector<ReplayRow> ListReplays(int64_t tourId, int limit) override;

private:
    std::unique_ptr<ReplaySqlLink> m_link;
};
