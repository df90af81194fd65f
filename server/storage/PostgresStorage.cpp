// PostgresStorage: the Storage operations as prepared PostgreSQL statements.
//
// Contents: the pool and the transaction runner; accounts; login failures; tournaments and
// series; games; web sessions.
#include "server/storage/PostgresStorage.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "server/storage/NameFold.h"
#include "server/storage/PostgresDb.h"
#include "server/storage/PostgresSchema.h"
#include "server/storage/StorageRecords.h"

namespace {

// The first of the two advisory-lock keys that serialise the failures of one login key (the
// second is the key's hash); no other lock of this program uses two keys.
constexpr const char* kLockFailuresSql = "SELECT pg_advisory_xact_lock(20571, hashtext($1))";

// How many expired rows one call clears at most: bounded work per request, and rows another
// transaction holds are skipped rather than waited for.
constexpr const char* kSweepFailuresSql =
    "DELETE FROM login_failure WHERE ctid IN (SELECT ctid FROM login_failure WHERE at_utc <= $1 "
    "LIMIT 100 FOR UPDATE SKIP LOCKED)";
constexpr const char* kSweepLocksSql =
    "DELETE FROM login_lock WHERE ctid IN (SELECT ctid FROM login_lock WHERE until_utc <= $1 "
    "LIMIT 100 FOR UPDATE SKIP LOCKED)";

// Held by every transaction that gives an alias, so two look-alikes given at once cannot both
// pass the check (the looks are not a unique key: aliases stored before may look alike).
// The key spells "QuoAlias".
constexpr const char* kLockAliasesSql = "SELECT pg_advisory_xact_lock(5869720016129712499)";

// True when an account other than exceptId has an alias that looks like `alias`; takes the
// aliases' lock first.
bool AliasLookTaken(PostgresDb& db, const std::string& alias, int64_t exceptId) {
    if (alias.empty()) return false;
    db.Run(kLockAliasesSql);
    // An account keeps the alias it has, even one that looks like an older account's.
    return db.Run(
                 "SELECT 1 FROM account WHERE alias_look = $1 AND id <> $2 AND NOT EXISTS "
                 "(SELECT 1 FROM account WHERE id = $2 AND alias = $3) LIMIT 1",
                 {FoldAliasLook(alias), exceptId, alias})
               .Rows() > 0;
}

void StoreAliasLook(PostgresDb& db, int64_t accountId, const std::string& alias) {
    db.Run("UPDATE account SET alias_look = $1 WHERE id = $2", {StoredAliasLook(alias), accountId});
}

// A wait before running a transaction again: random, growing with the attempt, at most ~64 ms,
// so two processes that collided do not collide again in step.
void BackOff(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    int ceilingMs = 1 << std::min(attempt, 6);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (ceilingMs * 1000 + 1)));
}

}  // namespace

// --- pool and transactions --------------------------------------------------------------

namespace {

DbSettings WithPool(DbSettings settings) {
    if (settings.poolMax == 0) settings.poolMax = 1;
    return settings;
}

}  // namespace

PostgresStorage::PostgresStorage(const std::string& uri, const DbSettings& settings)
    : m_uri(uri),
      m_settings(WithPool(settings)),
      m_pool([this] { return Connect(); }, [](const PostgresDb& db) { return db.Reusable(); },
             {.maxOpen = m_settings.poolMax,
              .waitBound = std::chrono::seconds(m_settings.statementTimeoutSeconds)}) {
    {
        Lease db(m_pool);
        // A migration may rewrite a large table, and a second process waits for the first
        // one's migration lock: neither is a request's wait.
        DbSettings unbounded = m_settings;
        unbounded.statementTimeoutSeconds = 0;
        unbounded.lockTimeoutSeconds = 0;
        db->SetTimeouts(unbounded);
        MigratePostgres(*db);
        db->SetTimeouts(m_settings);
    }
    FillAliasLooks();
    m_reaper = std::thread([this] { ReapIdle(); });
}

PostgresStorage::~PostgresStorage() {
    {
        std::lock_guard<std::mutex> lock(m_reaperMutex);
        m_stopping = true;
    }
    m_reaperWake.notify_all();
    if (m_reaper.joinable()) m_reaper.join();
}

std::unique_ptr<PostgresDb> PostgresStorage::Connect() const {
    try {
        return std::make_unique<PostgresDb>(m_uri, m_settings);
    } catch (const PostgresError&) {
        // One more try: a connection refused while PostgreSQL restarts, or a backend slot
        // freed a moment later, is not worth a failed request.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectWaitMs));
        return std::make_unique<PostgresDb>(m_uri, m_settings);
    }
}

void PostgresStorage::ReapIdle() {
    const auto idleFor = std::chrono::seconds(m_settings.poolIdleSeconds);
    // Looked at a few times per idle period, so a connection goes at most a quarter late.
    const auto every = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(250), idleFor / 4);
    std::unique_lock<std::mutex> lock(m_reaperMutex);
    while (!m_stopping) {
        m_reaperWake.wait_for(lock, every, [this] { return m_stopping; });
        if (m_stopping) break;
        lock.unlock();
        m_pool.CloseIdleLongerThan(idleFor);
        lock.lock();
    }
}

template <class Body>
auto PostgresStorage::InTransaction(Body&& body) {
    for (int attempt = 1;; ++attempt) {
        Lease db(m_pool);
        bool begun = false;
        try {
            db->Run("BEGIN ISOLATION LEVEL READ COMMITTED");
            begun = true;
            auto result = body(*db);
            db->Run("COMMIT");
            return result;
        } catch (const PostgresError& error) {
            db->RollbackQuietly();
            // A pooled connection that was lost while idle fails at BEGIN, before anything was
            // sent that could have changed the data: safe to run again on a new connection.
            bool lostIdle = !begun && !db->Reusable();
            db.GiveBack();  // kept only when still sound
            if (lostIdle) m_pool.CloseIdle();
            if ((!error.Retryable() && !lostIdle) || attempt >= kMaxAttempts) throw;
            BackOff(attempt);
        } catch (...) {
            db->RollbackQuietly();
            throw;
        }
    }
}

template <class Body>
auto PostgresStorage::Read(Body&& body) {
    for (int attempt = 1;; ++attempt) {
        Lease db(m_pool);
        try {
            return body(*db);
        } catch (const PostgresError&) {
            // Reads change nothing: a lost connection is replaced and the read run once more.
            bool lost = !db->Reusable();
            db.GiveBack();
            if (lost) m_pool.CloseIdle();
            if (!lost || attempt >= 2) throw;
        }
    }
}

// --- accounts ---------------------------------------------------------------------------

CreateResult PostgresStorage::CreateAccount(const Account& account, int64_t* id) {
    try {
        std::optional<int64_t> created = InTransaction([&](PostgresDb& db) -> std::optional<int64_t> {
            if (AliasLookTaken(db, account.alias, 0)) return std::nullopt;
            PgResult row = db.Run(
                "INSERT INTO account (name, name_key, alias, alias_key, password_hash, admin_locked, "
                "created_utc) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                {account.name, FoldName(account.name), StoredAlias(account.alias),
                 StoredAliasKey(account.alias), account.passwordHash, int64_t{account.adminLocked},
                 account.createdUtc});
            StoreAliasLook(db, row.Int(0, 0), account.alias);
            return row.Int(0, 0);
        });
        if (!created) return CreateResult::kAliasTaken;
        if (id) *id = *created;
        return CreateResult::kCreated;
    } catch (const PostgresError& error) {
        if (!error.UniqueViolation()) throw;
        return error.Constraint() == "account_alias_unique" ? CreateResult::kAliasTaken
                                                            : CreateResult::kNameTaken;
    }
}

std::optional<Account> PostgresStorage::FindAccountByName(const std::string& name) {
    return Read([&](PostgresDb& db) -> std::optional<Account> {
        static const std::string kSql = SqlText(kAccountSelect, "WHERE name_key = $1");
        PgResult rows = db.Run(kSql.c_str(), {FoldName(name)});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadAccount(PgRow(rows, 0));
    });
}

std::optional<Account> PostgresStorage::FindAccountById(int64_t id) {
    return Read([&](PostgresDb& db) -> std::optional<Account> {
        static const std::string kSql = SqlText(kAccountSelect, "WHERE id = $1");
        PgResult rows = db.Run(kSql.c_str(), {id});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadAccount(PgRow(rows, 0));
    });
}

std::optional<Account> PostgresStorage::FindAccountByAlias(const std::string& alias) {
    if (alias.empty()) return std::nullopt;
    return Read([&](PostgresDb& db) -> std::optional<Account> {
        static const std::string kSql = SqlText(kAccountSelect, "WHERE alias_key = $1");
        PgResult rows = db.Run(kSql.c_str(), {FoldName(alias)});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadAccount(PgRow(rows, 0));
    });
}

UpdateResult PostgresStorage::SetAlias(int64_t accountId, const std::string& alias) {
    try {
        return InTransaction([&](PostgresDb& db) {
            if (AliasLookTaken(db, alias, accountId)) return UpdateResult::kAliasTaken;
            PgResult done = db.Run("UPDATE account SET alias = $1, alias_key = $2 WHERE id = $3",
                                   {StoredAlias(alias), StoredAliasKey(alias), accountId});
            if (done.Affected() == 0) return UpdateResult::kNotFound;
            StoreAliasLook(db, accountId, alias);
            return UpdateResult::kUpdated;
        });
    } catch (const PostgresError& error) {
        if (!error.UniqueViolation()) throw;
        return UpdateResult::kAliasTaken;
    }
}

UpdateResult PostgresStorage::SetPasswordHash(int64_t accountId, const std::string& hash) {
    return InTransaction([&](PostgresDb& db) {
        PgResult done = db.Run("UPDATE account SET password_hash = $1 WHERE id = $2", {hash, accountId});
        return done.Affected() == 0 ? UpdateResult::kNotFound : UpdateResult::kUpdated;
    });
}

UpdateResult PostgresStorage::SetAdminLocked(int64_t accountId, bool locked) {
    return InTransaction([&](PostgresDb& db) {
        PgResult done =
            db.Run("UPDATE account SET admin_locked = $1 WHERE id = $2", {int64_t{locked}, accountId});
        return done.Affected() == 0 ? UpdateResult::kNotFound : UpdateResult::kUpdated;
    });
}

std::vector<Account> PostgresStorage::ListAccounts() {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = SqlText(kAccountSelect, "ORDER BY name_key");
        return ReadRows(db.Run(kSql.c_str()), ReadAccount);
    });
}

UpdateResult PostgresStorage::DeleteAccount(int64_t accountId) {
    // A game of the account arriving meanwhile needs the account row (its foreign key), so it
    // either lands before the delete and goes with it (cascade) or fails after it.
    return InTransaction([&](PostgresDb& db) {
        db.Run("DELETE FROM best_game WHERE account_id = $1", {accountId});
        db.Run("DELETE FROM web_session WHERE account_id = $1", {accountId});
        PgResult done = db.Run("DELETE FROM account WHERE id = $1", {accountId});
        return done.Affected() == 0 ? UpdateResult::kNotFound : UpdateResult::kUpdated;
    });
}

// --- login failures and lockouts --------------------------------------------------------

int64_t PostgresStorage::RecordLoginFailure(const std::string& key, int64_t nowUtc, int64_t windowSeconds,
                                            int threshold, int64_t lockSeconds) {
    // Counting and then deciding would let two processes each count four of five failures
    // (neither sees the other's uncommitted row) and neither lock. The advisory lock on the
    // key makes the second wait until the first committed; its count, a new statement under
    // READ COMMITTED, then sees the first one's row. Failures of other keys never wait.
    return InTransaction([&](PostgresDb& db) {
        db.Run(kLockFailuresSql, {key});
        db.Run(kSweepFailuresSql, {nowUtc - windowSeconds});
        db.Run("INSERT INTO login_failure (key, at_utc) VALUES ($1, $2)", {key, nowUtc});
        PgResult count = db.Run("SELECT count(*) FROM login_failure WHERE key = $1 AND at_utc > $2",
                                {key, nowUtc - windowSeconds});
        int64_t lockedUntil = 0;
        if (count.Int(0, 0) >= threshold) {
            lockedUntil = nowUtc + lockSeconds;
            db.Run(
                "INSERT INTO login_lock (key, until_utc) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE "
                "SET until_utc = GREATEST(login_lock.until_utc, excluded.until_utc)",
                {key, lockedUntil});
            db.Run("DELETE FROM login_failure WHERE key = $1", {key});
        }
        db.Run(kSweepLocksSql, {nowUtc});
        return lockedUntil;
    });
}

int64_t PostgresStorage::LockedUntil(const std::string& key, int64_t nowUtc) {
    return Read([&](PostgresDb& db) -> int64_t {
        PgResult rows =
            db.Run("SELECT until_utc FROM login_lock WHERE key = $1 AND until_utc > $2", {key, nowUtc});
        return rows.Rows() == 0 ? 0 : rows.Int(0, 0);
    });
}

void PostgresStorage::ClearLoginFailures(const std::string& key) {
    // Reading first keeps the common case (nothing to clear) free of a write.
    bool any = Read([&](PostgresDb& db) {
        return db.Run("SELECT 1 FROM login_failure WHERE key = $1 LIMIT 1", {key}).Rows() > 0;
    });
    if (!any) return;
    InTransaction([&](PostgresDb& db) {
        db.Run("DELETE FROM login_failure WHERE key = $1", {key});
        return 0;
    });
}

void PostgresStorage::ClearLockout(const std::string& key) {
    InTransaction([&](PostgresDb& db) {
        db.Run(kLockFailuresSql, {key});
        db.Run("DELETE FROM login_failure WHERE key = $1", {key});
        db.Run("DELETE FROM login_lock WHERE key = $1", {key});
        return 0;
    });
}

// --- login attempts counted before the password is checked ------------------------------

namespace {

// ReadAttempt's statement for `keys` keys: the account of $1 (its columns, null when there is
// none), whether it logged in from $2, whether the first key has failures, the tournaments'
// version, then each key's lock after $3; the keys are $4 on. One round trip, one snapshot.
std::string AttemptSql(size_t keys) {
    std::string sql =
        "SELECT a.*, EXISTS (SELECT 1 FROM login_address d WHERE d.account_id = a.id AND d.address = $2), ";
    sql += keys == 0 ? "true" : "EXISTS (SELECT 1 FROM login_failure f WHERE f.key = $4)";
    sql += ", coalesce((SELECT version FROM tournament_version WHERE id = 1), 0)";
    for (size_t i = 0; i < keys; ++i) {
        sql += ", (SELECT until_utc FROM login_lock l WHERE l.key = $" + std::to_string(i + 4) +
               " AND l.until_utc > $3)";
    }
    return sql + " FROM (SELECT 1) AS one LEFT JOIN (" + SqlText(kAccountSelect, "WHERE name_key = $1") +
           ") AS a ON true";
}

}  // namespace

Storage::AttemptView PostgresStorage::ReadAttempt(const std::string& name,
                                                  const std::vector<std::string>& keys,
                                                  const std::string& address, int64_t nowUtc) {
    std::string sql = AttemptSql(keys.size());
    std::vector<PgValue> values = {FoldName(name), address};
    if (!keys.empty()) values.emplace_back(nowUtc);  // no key, no lock to read
    values.insert(values.end(), keys.begin(), keys.end());
    return Read([&](PostgresDb& db) {
        PgResult rows = db.Run(sql.c_str(), values);
        PgRow row(rows, 0);
        AttemptView view;
        if (!row.IsNull(0)) view.account = ReadAccount(row);
        view.knownAddress = view.account && row.Text(6) == "t";
        view.failuresOfFirstKey = row.Text(7) == "t";
        view.tournamentsVersion = row.Int(8);
        for (size_t i = 0; i < keys.size(); ++i) {
            int column = 9 + static_cast<int>(i);
            view.lockedUntil.push_back(row.IsNull(column) ? 0 : row.Int(column));
        }
        return view;
    });
}

namespace {

// Takes the advisory locks of the attempt's keys in one order, so that two attempts sharing
// keys never wait for each other in a circle.
void LockAttemptKeys(PostgresDb& db, const std::vector<Storage::AttemptLimit>& limits) {
    std::vector<std::string> keys;
    keys.reserve(limits.size());
    for (const Storage::AttemptLimit& limit : limits) keys.push_back(limit.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::string& key : keys) db.Run(kLockFailuresSql, {key});
}

}  // namespace

Storage::AttemptRefusal PostgresStorage::BeginAttempt(int64_t attemptId,
                                                      const std::vector<AttemptLimit>& limits,
                                                      int64_t nowUtc) {
    // As RecordLoginFailure: the advisory locks make a second process's check wait for the
    // first one's rows, so that attempts arriving at several processes at once are counted in
    // turn.
    return InTransaction([&](PostgresDb& db) -> AttemptRefusal {
        LockAttemptKeys(db, limits);
        db.Run(kSweepFailuresSql, {nowUtc - kFailureHorizonSeconds});
        for (size_t i = 0; i < limits.size(); ++i) {
            const AttemptLimit& limit = limits[i];
            PgResult lock = db.Run("SELECT until_utc FROM login_lock WHERE key = $1 AND until_utc > $2",
                                   {limit.key, nowUtc});
            if (lock.Rows() > 0) return {lock.Int(0, 0), i};
            PgResult count = db.Run("SELECT count(*) FROM login_failure WHERE key = $1 AND at_utc > $2",
                                    {limit.key, nowUtc - limit.windowSeconds});
            if (count.Int(0, 0) >= limit.threshold) return {nowUtc + 1, i};
        }
        for (const AttemptLimit& limit : limits) {
            db.Run("INSERT INTO login_failure (key, at_utc, attempt) VALUES ($1, $2, $3)",
                   {limit.key, nowUtc, attemptId});
        }
        db.Run(kSweepLocksSql, {nowUtc});
        return AttemptRefusal{};
    });
}

int64_t PostgresStorage::FailAttempt(int64_t, const std::vector<AttemptLimit>& limits, int64_t nowUtc) {
    return InTransaction([&](PostgresDb& db) {
        LockAttemptKeys(db, limits);
        int64_t latest = 0;
        for (const AttemptLimit& limit : limits) {
            PgResult count = db.Run("SELECT count(*) FROM login_failure WHERE key = $1 AND at_utc > $2",
                                    {limit.key, nowUtc - limit.windowSeconds});
            if (count.Int(0, 0) < limit.threshold) continue;
            int64_t until = nowUtc + limit.lockSeconds;
            db.Run(
                "INSERT INTO login_lock (key, until_utc) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE "
                "SET until_utc = GREATEST(login_lock.until_utc, excluded.until_utc)",
                {limit.key, until});
            db.Run("DELETE FROM login_failure WHERE key = $1", {limit.key});
            latest = std::max(latest, until);
        }
        return latest;
    });
}

void PostgresStorage::PassAttempt(int64_t attemptId, const std::vector<std::string>& clearKeys) {
    InTransaction([&](PostgresDb& db) {
        db.Run("DELETE FROM login_failure WHERE attempt = $1", {attemptId});
        for (const std::string& key : clearKeys) db.Run("DELETE FROM login_failure WHERE key = $1", {key});
        return 0;
    });
}

void PostgresStorage::RememberAddress(int64_t accountId, const std::string& address, int64_t nowUtc) {
    InTransaction([&](PostgresDb& db) {
        db.Run(
            "INSERT INTO login_address (account_id, address, since_utc) VALUES ($1, $2, $3) "
            "ON CONFLICT (account_id, address) DO NOTHING",
            {accountId, address, nowUtc});
        return 0;
    });
}

void PostgresStorage::ClearLockoutsWithPrefix(const std::string& prefix) {
    InTransaction([&](PostgresDb& db) {
        db.Run("DELETE FROM login_failure WHERE left(key, length($1)) = $1", {prefix});
        db.Run("DELETE FROM login_lock WHERE left(key, length($1)) = $1", {prefix});
        return 0;
    });
}

// --- tournaments and series -------------------------------------------------------------

int64_t PostgresStorage::CreateTournament(const Tournament& tournament) {
    return InTransaction([&](PostgresDb& db) {
        return db
            .Run(
                "INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) "
                "VALUES ($1, $2, $3, $4, NULL) RETURNING id",
                {tournament.title, tournament.startUtc, tournament.endUtc, int64_t{tournament.seed}})
            .Int(0, 0);
    });
}

int64_t PostgresStorage::CreateSeries(const Series& series, int64_t firstStartUtc, uint32_t firstSeed,
                                      int64_t* seriesId) {
    auto [tourId, newSeries] = InTransaction([&](PostgresDb& db) {
        int64_t made =
            db.Run(
                  "INSERT INTO series (title, duration_s, period_s, active) VALUES ($1, $2, $3, 1) "
                  "RETURNING id",
                  {series.title, series.durationSeconds, series.periodSeconds})
                .Int(0, 0);
        int64_t first = db.Run(
                              "INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) "
                              "VALUES ($1, $2, $3, $4, $5) RETURNING id",
                              {series.title, firstStartUtc, firstStartUtc + series.durationSeconds,
                               int64_t{firstSeed}, made})
                            .Int(0, 0);
        return std::pair<int64_t, int64_t>(first, made);
    });
    if (seriesId) *seriesId = newSeries;
    return tourId;
}

std::optional<Tournament> PostgresStorage::FindTournament(int64_t id) {
    return Read([&](PostgresDb& db) -> std::optional<Tournament> {
        static const std::string kSql = SqlText(kTournamentSelect, "WHERE id = $1");
        PgResult rows = db.Run(kSql.c_str(), {id});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadTournament(PgRow(rows, 0));
    });
}

std::optional<Series> PostgresStorage::FindSeries(int64_t id) {
    return Read([&](PostgresDb& db) -> std::optional<Series> {
        static const std::string kSql = SqlText(kSeriesSelect, "WHERE id = $1");
        PgResult rows = db.Run(kSql.c_str(), {id});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadSeries(PgRow(rows, 0));
    });
}

std::vector<Tournament> PostgresStorage::ListTournaments(int64_t fromUtc, int64_t toUtc) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql =
            SqlText(kTournamentSelect, "WHERE end_utc > $1 AND start_utc <= $2 ORDER BY start_utc, id");
        return ReadRows(db.Run(kSql.c_str(), {fromUtc, toUtc}), ReadTournament);
    });
}

int64_t PostgresStorage::TournamentsVersion() {
    return Read([&](PostgresDb& db) {
        PgResult result = db.Run("SELECT version FROM tournament_version WHERE id = 1");
        return result.Rows() == 0 ? int64_t{0} : result.Int(0, 0);
    });
}

std::vector<Tournament> PostgresStorage::ListAllTournaments() {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = SqlText(kTournamentSelect, "ORDER BY start_utc, id");
        return ReadRows(db.Run(kSql.c_str()), ReadTournament);
    });
}

int PostgresStorage::AdvanceSeries(int64_t nowUtc, int64_t horizonUtc,
                                   const std::function<uint32_t()>& newSeed) {
    // The series that need a new tournament, with the start of their latest one.
    static const char* const kDue =
        "SELECT s.id, s.title, s.duration_s, s.period_s, max(t.start_utc) FROM series s "
        "JOIN tournament t ON t.series_id = s.id WHERE s.active = 1 GROUP BY s.id "
        "HAVING max(t.start_utc) <= $1 AND max(t.start_utc) + s.period_s <= $2 ORDER BY s.id";
    // Every list request asks; most find nothing due and take no lock.
    bool any = Read([&](PostgresDb& db) { return db.Run(kDue, {nowUtc, horizonUtc}).Rows() > 0; });
    if (!any) return 0;
    // The series rows locked here are this transaction's to advance; one another transaction
    // holds (a second process advancing it, an admin ending it, or a transaction left open by
    // a lost process) is skipped, not waited for: that one advances it, or the next call does.
    // The due query, a new statement, sees what a transaction before this one committed, and
    // ending a series locks the same row, so no tournament is added to an ended series.
    static const char* const kDueLocked =
        "SELECT s.id, s.title, s.duration_s, s.period_s, max(t.start_utc) FROM series s "
        "JOIN tournament t ON t.series_id = s.id WHERE s.active = 1 AND s.id = ANY($3::bigint[]) "
        "GROUP BY s.id HAVING max(t.start_utc) <= $1 AND max(t.start_utc) + s.period_s <= $2 "
        "ORDER BY s.id";
    return InTransaction([&](PostgresDb& db) {
        PgResult locked = db.Run("SELECT id FROM series WHERE active = 1 ORDER BY id FOR UPDATE SKIP LOCKED");
        if (locked.Rows() == 0) return 0;
        std::string ids = "{";
        for (int row = 0; row < locked.Rows(); ++row)
            ids += (row ? "," : "") + std::to_string(locked.Int(row, 0));
        ids += "}";
        PgResult due = db.Run(kDueLocked, {nowUtc, horizonUtc, ids});
        int added = 0;
        for (int row = 0; row < due.Rows(); ++row) {
            int64_t id = due.Int(row, 0);
            std::string title = due.Text(row, 1);
            int64_t duration = due.Int(row, 2);
            int64_t period = due.Int(row, 3);
            int64_t latest = due.Int(row, 4);
            if (period <= 0) continue;
            while (latest <= nowUtc && latest + period <= horizonUtc) {
                int64_t start = latest + period;
                // Tournaments that would already be over (the server was down) are skipped.
                if (start + duration <= nowUtc) {
                    start += ((nowUtc - duration - start) / period + 1) * period;
                    if (start > horizonUtc) break;
                }
                latest = start;
                PgResult done = db.Run(
                    "INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) VALUES ($1, $2, $3, "
                    "$4, $5) "
                    "ON CONFLICT (series_id, start_utc) WHERE series_id IS NOT NULL DO NOTHING",
                    {title, start, start + duration, int64_t{newSeed()}, id});
                added += static_cast<int>(done.Affected());
            }
        }
        return added;
    });
}

std::optional<TournamentEnding> PostgresStorage::EndTournament(int64_t id, int64_t nowUtc) {
    return InTransaction([&](PostgresDb& db) -> std::optional<TournamentEnding> {
        static const std::string kFind = SqlText(kTournamentSelect, "WHERE id = $1 FOR UPDATE");
        PgResult found = db.Run(kFind.c_str(), {id});
        if (found.Rows() == 0) return std::nullopt;
        TournamentEnding ending;
        ending.before = ReadTournament(PgRow(found, 0));
        db.Run("UPDATE tournament SET end_utc = $1 WHERE id = $2 AND end_utc > $1", {nowUtc, id});
        if (int64_t seriesId = ending.before.seriesId; seriesId != 0) {
            ending.seriesStopped =
                db.Run("UPDATE series SET active = 0 WHERE id = $1 AND active = 1", {seriesId}).Affected() >
                0;
            static const std::string kRemove = SqlText(
                "DELETE FROM tournament t WHERE series_id = $1 AND id <> $2 AND start_utc > $3 "
                "AND NOT EXISTS (SELECT 1 FROM best_game b WHERE b.tour_id = t.id) RETURNING",
                kTournamentColumns);
            ending.removed = ReadRows(db.Run(kRemove.c_str(), {seriesId, id, nowUtc}), ReadTournament);
        }
        return ending;
    });
}

// --- games ------------------------------------------------------------------------------

namespace {

// Inserts one game and, when accepted, makes it the player's best if it beats it (a tie keeps
// the stored game: only a strictly higher score replaces it); gives the id and whether it was
// kept as the best.
std::pair<int64_t, bool> InsertSubmission(PostgresDb& db, const Submission& submission, bool accept) {
    static const std::string kInsert =
        InsertSql("submission", kSubmissionInsertColumns, kSubmissionInsertCount, SqlDialect::kPostgres) +
        " RETURNING id";
    std::vector<PgValue> values;
    values.reserve(kSubmissionInsertCount);
    ForEachSubmissionValue(submission, [&](const auto& value) { values.emplace_back(value); });
    int64_t made = db.Run(kInsert.c_str(), values).Int(0, 0);
    bool best = false;
    if (accept) {
        PgResult changed = db.Run(
            "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
            "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (tour_id, account_id) DO UPDATE SET "
            "score = excluded.score, time_s = excluded.time_s, received_utc = excluded.received_utc, "
            "submission_id = excluded.submission_id WHERE excluded.score > best_game.score RETURNING 1",
            {submission.tourId, submission.accountId, submission.score, submission.timeSeconds,
             submission.receivedUtc, made});
        best = changed.Rows() > 0;
        if (best) db.Run("UPDATE submission SET kept = 1 WHERE id = $1", {made});
    }
    return {made, best};
}

}  // namespace

int64_t PostgresStorage::RecordSubmission(Submission& submission, bool accept) {
    // READ COMMITTED is enough: the upsert is one statement that either inserts the best game
    // or, when another transaction has one for the same player and tournament, waits for that
    // row's lock and compares against its newest committed version. Two games of one player
    // arriving at two processes at once thus end with the higher one kept (the earlier one on
    // a tie), and both submissions are stored.
    auto [id, kept] = InTransaction([&](PostgresDb& db) { return InsertSubmission(db, submission, accept); });
    submission.id = id;
    submission.kept = kept;
    return id;
}

std::vector<TableEntry> PostgresStorage::TopGames(int64_t tourId, int limit) {
    return Read([&](PostgresDb& db) {
        // Read along best_game_rank from the tournament's first entry: the cost is the entries
        // given (and those without alias skipped), not the games stored.
        static const std::string kSql =
            "SELECT " + SqlText(kEntryColumns, kEntryFrom) +
            " WHERE b.tour_id = $1 AND a.alias IS NOT NULL "
            "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT $2";
        return ReadRows(db.Run(kSql.c_str(), {tourId, int64_t{limit}}),
                        [](const StorageRow& row) { return ReadEntry(row, 0); });
    });
}

std::vector<TableEntry> PostgresStorage::TopGamesAfter(int64_t tourId, const TableKey& after, int limit) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = TableFromKeySql(TableSide::kAfter, SqlDialect::kPostgres);
        return ReadRows(db.Run(kSql.c_str(), {tourId, after.score, after.timeSeconds, after.receivedUtc,
                                              after.submissionId, int64_t{limit}}),
                        [](const StorageRow& row) { return ReadEntry(row, 0); });
    });
}

std::vector<TableEntry> PostgresStorage::TopGamesBefore(int64_t tourId, const TableKey& before, int limit) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = TableFromKeySql(TableSide::kBefore, SqlDialect::kPostgres);
        std::vector<TableEntry> entries =
            ReadRows(db.Run(kSql.c_str(), {tourId, before.score, before.timeSeconds, before.receivedUtc,
                                           before.submissionId, int64_t{limit}}),
                     [](const StorageRow& row) { return ReadEntry(row, 0); });
        std::reverse(entries.begin(), entries.end());
        return entries;
    });
}

std::optional<TableEntry> PostgresStorage::BestGame(int64_t tourId, int64_t accountId) {
    return Read([&](PostgresDb& db) -> std::optional<TableEntry> {
        static const std::string kSql =
            "SELECT " + SqlText(kEntryColumns, kEntryFrom) + " WHERE b.tour_id = $1 AND b.account_id = $2";
        PgResult rows = db.Run(kSql.c_str(), {tourId, accountId});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadEntry(PgRow(rows, 0), 0);
    });
}

std::vector<std::pair<int64_t, TableEntry>> PostgresStorage::GamesOfAccount(int64_t accountId) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = "SELECT b.tour_id, " + SqlText(kEntryColumns, kEntryFrom) +
                                        " JOIN tournament t ON t.id = b.tour_id "
                                        "WHERE b.account_id = $1 ORDER BY t.start_utc DESC, t.id DESC";
        return ReadRows(db.Run(kSql.c_str(), {accountId}), [](const StorageRow& row) {
            return std::pair<int64_t, TableEntry>(row.Int(0), ReadEntry(row, 1));
        });
    });
}

std::vector<Standing> PostgresStorage::Standings(const std::vector<int64_t>& tourIds) {
    if (tourIds.empty()) return {};
    // One round trip for the whole list: each tournament's count and its best entry beside it.
    static const std::string kSql =
        "SELECT coalesce((SELECT sum(c.players) FROM tour_player_count c WHERE c.tour_id = ids.id), 0), e.* "
        "FROM unnest($1::bigint[]) WITH ORDINALITY AS ids(id, n) LEFT JOIN LATERAL (SELECT " +
        SqlText(kEntryColumns, kEntryFrom) +
        " WHERE b.tour_id = ids.id AND a.alias IS NOT NULL "
        "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT 1) e ON true ORDER BY ids.n";
    std::string ids = "{";
    for (size_t i = 0; i < tourIds.size(); ++i) ids += (i ? "," : "") + std::to_string(tourIds[i]);
    ids += "}";
    return Read([&](PostgresDb& db) {
        return ReadRows(db.Run(kSql.c_str(), {ids}), [](const StorageRow& row) {
            Standing standing;
            standing.players = row.Int(0);
            if (!row.IsNull(1)) standing.best = ReadEntry(row, 1);
            return standing;
        });
    });
}

std::vector<PlayerGame> PostgresStorage::PlayerGames(int64_t accountId,
                                                     const std::optional<Tournament>& after, int limit) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql = PlayerGamesSql(SqlDialect::kPostgres);
        return ReadRows(db.Run(kSql.c_str(), {accountId, after ? after->startUtc : INT64_MAX,
                                              after ? after->id : INT64_MAX, int64_t{limit}}),
                        ReadPlayerGame);
    });
}

int64_t PostgresStorage::CountPlayers(int64_t tourId) {
    return Read([&](PostgresDb& db) {
        return db.Run("SELECT coalesce(sum(players), 0) FROM tour_player_count WHERE tour_id = $1", {tourId})
            .Int(0, 0);
    });
}

std::vector<Submission> PostgresStorage::ListSubmissions(int64_t tourId, int limit) {
    return Read([&](PostgresDb& db) {
        // Two statements rather than "$1 = 0 OR tour_id = $1", so each has a plan on its index.
        static const std::string kAll = SqlText(kSubmissionSelect, "ORDER BY id DESC LIMIT $1");
        static const std::string kOfTour =
            SqlText(kSubmissionSelect, "WHERE tour_id = $1 ORDER BY id DESC LIMIT $2");
        PgResult rows = tourId == 0 ? db.Run(kAll.c_str(), {int64_t{limit}})
                                    : db.Run(kOfTour.c_str(), {tourId, int64_t{limit}});
        return ReadRows(rows, ReadSubmission);
    });
}

int64_t PostgresStorage::CountSubmissions(int64_t tourId) {
    return Read([&](PostgresDb& db) {
        return tourId == 0 ? db.Run("SELECT coalesce(sum(games), 0) FROM tour_game_count").Int(0, 0)
                           : db.Run("SELECT coalesce(sum(games), 0) FROM tour_game_count WHERE tour_id = $1",
                                    {tourId})
                                 .Int(0, 0);
    });
}

// --- web sessions -----------------------------------------------------------------------

void PostgresStorage::CreateSession(const WebSession& session) {
    InTransaction([&](PostgresDb& db) {
        db.Run(
            "INSERT INTO web_session (id_hash, account_id, created_utc, expires_utc) VALUES ($1, $2, $3, $4)",
            {session.idHash, session.accountId, session.createdUtc, session.expiresUtc});
        return 0;
    });
}

std::optional<WebSession> PostgresStorage::FindSession(const std::string& idHash, int64_t nowUtc) {
    return Read([&](PostgresDb& db) -> std::optional<WebSession> {
        static const std::string kSql = SqlText(kSessionSelect, "WHERE id_hash = $1 AND expires_utc > $2");
        PgResult rows = db.Run(kSql.c_str(), {idHash, nowUtc});
        if (rows.Rows() == 0) return std::nullopt;
        return ReadSession(PgRow(rows, 0));
    });
}

void PostgresStorage::DeleteSession(const std::string& idHash) {
    InTransaction([&](PostgresDb& db) {
        db.Run("DELETE FROM web_session WHERE id_hash = $1", {idHash});
        return 0;
    });
}

int64_t PostgresStorage::DeleteExpiredSessions(int64_t nowUtc) {
    return InTransaction([&](PostgresDb& db) {
        return db.Run("DELETE FROM web_session WHERE expires_utc <= $1", {nowUtc}).Affected();
    });
}

// --- look-alike aliases -----------------------------------------------------------------

void PostgresStorage::FillAliasLooks() {
    // Accounts whose aliases look alike from before keep them: each gets its look, and a new
    // alias like either is refused.
    InTransaction([&](PostgresDb& db) {
        PgResult rows =
            db.Run("SELECT id, alias FROM account WHERE alias IS NOT NULL AND alias_look IS NULL");
        for (int row = 0; row < rows.Rows(); ++row) StoreAliasLook(db, rows.Int(row, 0), rows.Text(row, 1));
        return 0;
    });
}

// --- web sessions: lifetimes and ends ---------------------------------------------------

void PostgresStorage::ExtendSession(const std::string& idHash, int64_t expiresUtc) {
    InTransaction([&](PostgresDb& db) {
        db.Run("UPDATE web_session SET expires_utc = $1 WHERE id_hash = $2", {expiresUtc, idHash});
        return 0;
    });
}

int64_t PostgresStorage::DeleteSessionsOfAccount(int64_t accountId, const std::string& keepIdHash) {
    return InTransaction([&](PostgresDb& db) {
        return db
            .Run("DELETE FROM web_session WHERE account_id = $1 AND id_hash <> $2", {accountId, keepIdHash})
            .Affected();
    });
}

// --- server secrets ---------------------------------------------------------------------

std::string PostgresStorage::ServerSecret(const std::string& name, const std::string& candidate) {
    return InTransaction([&](PostgresDb& db) {
        db.Run("INSERT INTO server_secret (name, value) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING",
               {name, candidate});
        return db.Run("SELECT value FROM server_secret WHERE name = $1", {name}).Text(0, 0);
    });
}

// --- game quotas ------------------------------------------------------------------------

namespace {

// Counts a game in its window's tally instead of keeping it.
void CountInTally(PostgresDb& db, const Submission& submission, int64_t windowUtc) {
    db.Run(
        "INSERT INTO submission_tally (account_id, window_utc, games, log_bytes, last_tour_id, last_state, "
        "last_reason, last_digest, last_utc) VALUES ($1, $2, 1, $3, $4, $5, $6, $7, $8) "
        "ON CONFLICT (account_id, window_utc) DO UPDATE SET games = submission_tally.games + 1, "
        "log_bytes = submission_tally.log_bytes + excluded.log_bytes, last_tour_id = excluded.last_tour_id, "
        "last_state = excluded.last_state, last_reason = excluded.last_reason, "
        "last_digest = excluded.last_digest, last_utc = excluded.last_utc",
        {submission.accountId, windowUtc, static_cast<int64_t>(submission.log.size()), submission.tourId,
         submission.state, submission.reason, submission.logDigest, submission.receivedUtc});
}

}  // namespace

GameRecord PostgresStorage::RecordGame(Submission& submission, bool accept, const GameQuota& quota) {
    const Submission received = submission;
    int64_t windowUtc = QuotaWindowStart(submission.receivedUtc, quota.windowSeconds);
    return InTransaction([&](PostgresDb& db) {
        submission = received;  // a retried transaction starts from the game as received
        submission.id = 0;
        submission.kept = false;
        // The account's row lock puts its games in a line, so the counts below hold until the
        // game is written, across processes too.
        db.Run("SELECT 1 FROM account WHERE id = $1 FOR UPDATE", {submission.accountId});
        PgResult counts = db.Run(
            "SELECT count(*), count(*) FILTER (WHERE state <> 'OK') FROM submission WHERE account_id = $1 "
            "AND "
            "received_utc >= $2",
            {submission.accountId, windowUtc});
        int64_t kept = counts.Int(0, 0), refusedKept = counts.Int(0, 1);
        if (accept) {
            // Claim the log; a claim made by another transaction first is waited for and seen.
            bool claimed =
                kept < quota.gamesKept &&
                db.Run(
                      "INSERT INTO log_owner (digest, account_id, claimed_utc) VALUES ($1, $2, $3) "
                      "ON CONFLICT (digest) DO NOTHING RETURNING 1",
                      {submission.logDigest, submission.accountId, submission.receivedUtc})
                        .Rows() > 0;
            if (claimed) {
                auto [id, best] = InsertSubmission(db, submission, true);
                submission.id = id;
                submission.kept = best;
                return GameRecord::kKept;
            }
            PgResult owner =
                db.Run("SELECT account_id FROM log_owner WHERE digest = $1", {submission.logDigest});
            bool owned = owner.Rows() > 0;
            if (owned && owner.Int(0, 0) == submission.accountId) {
                CountInTally(db, submission, windowUtc);
                // The game sent again when its reply was lost gets that reply once more.
                PgResult first = db.Run(
                    "SELECT id, kept FROM submission WHERE account_id = $1 AND log_digest = $2 AND "
                    "tour_id = $3 AND score = $4 AND time_s = $5 AND state = 'OK' ORDER BY id LIMIT 1",
                    {submission.accountId, submission.logDigest, submission.tourId, submission.score,
                     submission.timeSeconds});
                if (first.Rows() == 0) return GameRecord::kResent;
                submission.id = first.Int(0, 0);
                submission.kept = first.Int(0, 1) != 0;
                return GameRecord::kRepeated;
            }
            if (!owned) {
                submission.state = kOverQuotaState;
                submission.reason = kOverQuotaReason;
                CountInTally(db, submission, windowUtc);
                return GameRecord::kOverQuota;
            }
            submission.state = kLogTakenState;
            submission.reason = kLogTakenReason;
        }
        if (kept < quota.gamesKept && refusedKept < quota.refusedKept) {
            submission.id = InsertSubmission(db, submission, false).first;
        } else {
            CountInTally(db, submission, windowUtc);
        }
        if (accept) return GameRecord::kLogTaken;
        return submission.id != 0 ? GameRecord::kKept : GameRecord::kCounted;
    });
}

std::vector<SubmissionTally> PostgresStorage::ListSubmissionTallies(int limit) {
    return Read([&](PostgresDb& db) {
        static const std::string kSql =
            SqlText(kTallySelect, "ORDER BY window_utc DESC, account_id LIMIT $1");
        return ReadRows(db.Run(kSql.c_str(), {int64_t{limit}}), ReadTally);
    });
}

int64_t PostgresStorage::PruneRefused(int64_t beforeUtc) {
    return InTransaction([&](PostgresDb& db) {
        int64_t removed =
            db.Run("DELETE FROM submission WHERE state <> 'OK' AND received_utc < $1", {beforeUtc})
                .Affected();
        removed += db.Run("DELETE FROM submission_tally WHERE window_utc < $1", {beforeUtc}).Affected();
        return removed;
    });
}

PoolGauges PostgresStorage::Pool() {
    return m_pool.Gauges();
}

bool PostgresStorage::Ready(int64_t timeoutMs) {
    return PostgresDb::Probe(m_uri, timeoutMs);
}

int PostgresStorage::SchemaVersion() {
    return Read([&](PostgresDb& db) { return ReadPostgresSchemaVersion(db); });
}
