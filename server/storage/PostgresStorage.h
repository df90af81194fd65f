// PostgresStorage: the Storage interface on a PostgreSQL database (--db postgresql://...), the
// engine for several server processes sharing one database.
//
// Depends on libpq through PostgresDb. Nothing the protocol needs is kept in this object: every
// count, lock and best game is in the database, so any number of processes may serve from it.
//
// Connections: a ConnectionPool (its handshakes are written down there). An operation leases a
// connection and uses it alone on its own thread; connections that broke or were left inside a
// transaction are closed, not kept. At most DbSettings::poolMax are open at once (leased and
// idle): a thread that finds none free waits, at most the statement time-out, and then fails.
// A connection that cannot be made is tried once more. A reaper thread closes connections idle
// for longer than DbSettings::poolIdleSeconds; the destructor stops it (m_stopping under
// m_reaperMutex, m_reaperWake) before the pool goes.
//
// Series are advanced with FOR UPDATE SKIP LOCKED: a series another transaction holds is left
// to that one, so a list request never waits for a series lock.
//
// Transactions are READ COMMITTED everywhere; where a decision depends on rows another process
// may be adding at the same moment, the transaction takes a lock first so the second waits and
// then sees the first one's rows (see the operations). Serialization failures and deadlocks
// (SQLSTATE 40001, 40P01) are run again, at most kMaxAttempts times, after a short random wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/ConnectionPool.h"
#include "server/storage/DbSettings.h"
#include "server/storage/Storage.h"

class PostgresDb;

class PostgresStorage : public Storage {
public:
    static constexpr int kMaxAttempts = 8;
    // The wait before a failed connect is tried again.
    static constexpr int kReconnectWaitMs = 200;

    // Connects to the database of the URI and brings its schema up to date. Throws
    // StorageError (its message never holds the password) when it cannot connect or migrate.
    explicit PostgresStorage(const std::string& uri, const DbSettings& settings = {});
    ~PostgresStorage() override;

    CreateResult CreateAccount(const Account& account, int64_t* id) override;
    std::optional<Account> FindAccountByName(const std::string& name) override;
    std::optional<Account> FindAccountById(int64_t id) override;
    std::optional<Account> FindAccountByAlias(const std::string& alias) override;
    UpdateResult SetAlias(int64_t accountId, const std::string& alias) override;
    UpdateResult SetPasswordHash(int64_t accountId, const std::string& hash) override;
    UpdateResult SetAdminLocked(int64_t accountId, bool locked) override;
    std::vector<Account> ListAccounts() override;
    UpdateResult DeleteAccount(int64_t accountId) override;

    int64_t RecordLoginFailure(const std::string& key, int64_t nowUtc, int64_t windowSeconds, int threshold,
                               int64_t lockSeconds) override;
    int64_t LockedUntil(const std::string& key, int64_t nowUtc) override;
    void ClearLoginFailures(const std::string& key) override;
    void ClearLockout(const std::string& key) override;

    // Login attempts counted before the password is checked.
    AttemptView ReadAttempt(const std::string& name, const std::vector<std::string>& keys,
                            const std::string& address, int64_t nowUtc) override;
    AttemptRefusal BeginAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits,
                                int64_t nowUtc) override;
    int64_t FailAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits, int64_t nowUtc) override;
    void PassAttempt(int64_t attemptId, const std::vector<std::string>& clearKeys) override;
    void RememberAddress(int64_t accountId, const std::string& address, int64_t nowUtc) override;
    void ClearLockoutsWithPrefix(const std::string& prefix) override;

    int64_t CreateTournament(const Tournament& tournament) override;
    int64_t CreateSeries(const Series& series, int64_t firstStartUtc, uint32_t firstSeed,
                         int64_t* seriesId) override;
    std::optional<Tournament> FindTournament(int64_t id) override;
    std::optional<Series> FindSeries(int64_t id) override;
    std::vector<Tournament> ListTournaments(int64_t fromUtc, int64_t toUtc) override;
    int64_t TournamentsVersion() override;
    std::vector<Tournament> ListAllTournaments() override;
    int AdvanceSeries(int64_t nowUtc, int64_t horizonUtc, const std::function<uint32_t()>& newSeed) override;
    std::optional<TournamentEnding> EndTournament(int64_t id, int64_t nowUtc) override;

    int64_t RecordSubmission(Submission& submission, bool accept) override;
    std::vector<TableEntry> TopGames(int64_t tourId, int limit) override;
    std::vector<TableEntry> TopGamesAfter(int64_t tourId, const TableKey& after, int limit) override;
    std::vector<TableEntry> TopGamesBefore(int64_t tourId, const TableKey& before, int limit) override;
    std::optional<TableEntry> BestGame(int64_t tourId, int64_t accountId) override;
    std::vector<std::pair<int64_t, TableEntry>> GamesOfAccount(int64_t accountId) override;
    std::vector<Standing> Standings(const std::vector<int64_t>& tourIds) override;
    std::vector<PlayerGame> PlayerGames(int64_t accountId, const std::optional<Tournament>& after,
                                        int limit) override;
    int64_t CountPlayers(int64_t tourId) override;
    std::vector<Submission> ListSubmissions(int64_t tourId, int limit) override;
    int64_t CountSubmissions(int64_t tourId) override;

    void CreateSession(const WebSession& session) override;
    std::optional<WebSession> FindSession(const std::string& idHash, int64_t nowUtc) override;
    void DeleteSession(const std::string& idHash) override;
    int64_t DeleteExpiredSessions(int64_t nowUtc) override;

    void ExtendSession(const std::string& idHash, int64_t expiresUtc) override;
    int64_t DeleteSessionsOfAccount(int64_t accountId, const std::string& keepIdHash) override;
    std::string ServerSecret(const std::string& name, const std::string& candidate) override;
    GameRecord RecordGame(Submission& submission, bool accept, const GameQuota& quota) override;
    std::vector<SubmissionTally> ListSubmissionTallies(int limit) override;
    int64_t PruneRefused(int64_t beforeUtc) override;

    int SchemaVersion() override;
    // A connection of its own, made and read within the bound (not one of the pool's).
    bool Ready(int64_t timeoutMs) override;
    PoolGauges Pool() override;

private:
    // Runs `body` (taking the connection) as one READ COMMITTED transaction, again on a
    // retryable failure; gives what the body gives.
    template <class Body>
    auto InTransaction(Body&& body);
    // Runs `body` (one or more reads, no transaction) on a pooled connection; a connection
    // found lost is replaced once.
    template <class Body>
    auto Read(Body&& body);

    using Lease = ConnectionPool<PostgresDb>::Lease;

    // A new connection, tried a second time when the first attempt fails.
    std::unique_ptr<PostgresDb> Connect() const;
    // Closes the connections idle for too long, until m_stopping.
    void ReapIdle();
    // Gives the aliases stored before their looks were kept a look of their own.
    void FillAliasLooks();

    std::string m_uri;
    DbSettings m_settings;
    ConnectionPool<PostgresDb> m_pool;
    std::mutex m_reaperMutex;              // guards m_stopping
    std::condition_variable m_reaperWake;  // m_stopping was set
    bool m_stopping = false;
    std::thread m_reaper;
};
