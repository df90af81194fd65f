// SqliteStorage: the Storage interface on one SQLite file (the server's default engine).
//
// WAL journal with synchronous=FULL, so an acknowledged write survives a crash and a power cut;
// one connection per concurrent caller (a ConnectionPool without a bound, keeping 16 idle),
// every statement prepared and cached per connection; writes in BEGIN IMMEDIATE transactions, which the
// process's writers enter in turn (a mutex) rather than through SQLite's busy sleeps; games that arrive
// together are committed together (one fsync), each in a savepoint of its own. The schema is migrated on open
// from whatever version the file is at (see SqliteSchema.cpp).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/ConnectionPool.h"
#include "server/storage/Storage.h"

class SqliteDb;

class SqliteStorage : public Storage {
public:
    // Opens or creates the database at `path` and brings its schema up to date. Throws
    // StorageError when the file cannot be opened or migrated.
    explicit SqliteStorage(const std::string& path);
    ~SqliteStorage() override;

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
    LoginView ReadLogin(const std::string& name, const std::string& key, int64_t nowUtc) override;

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
    // The file is opened and read in this process: a read of the schema version.
    bool Ready(int64_t timeoutMs) override;

private:
    // A connection taken from the pool for one operation and given back at its end.
    using Lease = ConnectionPool<SqliteDb>::Lease;

    // The account matching `where` ("name_key = ?" bound to key, or "id = ?" bound to id).
    std::optional<Account> FindAccount(const char* where, const std::string& key, int64_t id);
    struct PendingGame;
    // Queues `mine` and returns once a commit (this thread's or another's) has taken it.
    void CommitInTurn(PendingGame& mine);
    // One transaction for the games of `batch`, a savepoint each (see RecordSubmission).
    void CommitGames(const std::vector<PendingGame*>& batch);
    // Inserts one game as RecordSubmission describes; gives its id.
    static int64_t InsertGame(SqliteDb& db, Submission& submission, bool accept);
    // Records one game as RecordGame describes.
    static GameRecord InsertGameWithinQuota(SqliteDb& db, Submission& submission, bool accept,
                                            const GameQuota& quota);
    static std::optional<Account> FindAccountOn(SqliteDb& db, const char* where, const std::string& key,
                                                int64_t id);
    // True when an account other than exceptId has an alias that looks like `alias`.
    static bool AliasLookTakenOn(SqliteDb& db, const std::string& alias, int64_t exceptId);
    // Stores the look of the account's alias beside it.
    static void StoreAliasLookOn(SqliteDb& db, int64_t accountId, const std::string& alias);
    // Gives the aliases stored before their looks were kept a look of their own.
    void FillAliasLooks();

    std::string m_path;
    ConnectionPool<SqliteDb> m_pool;
    std::mutex m_writeMutex;  // held by every write transaction of this process, in turn
    std::mutex m_gamesMutex;  // guards the three below
    std::condition_variable m_gamesCommitted;
    std::vector<PendingGame*> m_gamesWaiting;  // games not yet taken into a commit
    bool m_gamesCommitting = false;            // a thread is committing a batch
};
