// SqliteStorage: the Storage operations as prepared SQLite statements.
#include "server/storage/SqliteStorage.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "server/storage/NameFold.h"
#include "server/storage/SqliteDb.h"
#include "server/storage/SqliteSchema.h"
#include "server/storage/StorageRecords.h"

namespace {

// Idle connections kept for reuse; more may be open while many callers are busy.
constexpr size_t kPoolKeep = 16;

// Takes the error only to make clear that a failure has just happened; the code itself is read
// from the connection, so no other statement may run on it in between. The low byte of an extended
// code is the primary one: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19,
// SQLITE_CONSTRAINT.
bool IsConstraint(const StorageError&, SqliteDb& db) {
    return (sqlite3_extended_errcode(db.Handle()) & 0xff) == SQLITE_CONSTRAINT;
}

// Which unique key a failed insert or update hit, from the message SQLite gives.
bool HitAlias(const StorageError& error) {
    // SQLite names the column in its message, as in "UNIQUE constraint failed: account.alias_key",
    // so this depends on that column keeping its name.
    return std::string(error.what()).find("alias_key") != std::string::npos;
}

}  // namespace

// The pool opens connections through the lambda, which reads m_path through this, so the object
// must stay at its address for as long as the pool lives.
SqliteStorage::SqliteStorage(const std::string& path)
    : m_path(path),
      m_pool([this] { return std::make_unique<SqliteDb>(m_path); }, nullptr, {.keepIdle = kPoolKeep}) {
    Lease db(m_pool);
    // Must come before FillAliasLooks, which reads and writes the alias_look column and so needs
    // the current schema.
    MigrateSqlite(*db);
    // Takes a lease of its own while the one above is still held, so construction uses two
    // connections at once.
    FillAliasLooks();
}

SqliteStorage::~SqliteStorage() = default;

// --- accounts ---------------------------------------------------------------------------

CreateResult SqliteStorage::CreateAccount(const Account& account, int64_t* id) {
    Lease db(m_pool);
    // The look check, the insert and the stored look form one step under the write lock, so two
    // callers cannot both find the same look free.
    SqliteTransaction transaction(*db, m_writeMutex);
    auto insert = db->Prepare(
        "INSERT INTO account (name, name_key, alias, alias_key, password_hash, admin_locked, created_utc) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    // The account has no id yet, so 0 is passed as the account to leave out of the comparison.
    if (AliasLookTakenOn(*db, account.alias, 0)) return CreateResult::kAliasTaken;
    // The folded name goes into name_key, the column FindAccountByName searches, so both must use
    // the same FoldName.
    insert.Bind(1, account.name).Bind(2, FoldName(account.name));
    insert.BindOptional(3, StoredAlias(account.alias)).BindOptional(4, StoredAliasKey(account.alias));
    insert.Bind(5, account.passwordHash).Bind(6, int64_t{account.adminLocked}).Bind(7, account.createdUtc);
    try {
        insert.Run();
    } catch (const StorageError& error) {
        if (!IsConstraint(error, *db)) throw;
        // Any constraint failure that does not mention alias_key is reported as a taken name.
        return HitAlias(error) ? CreateResult::kAliasTaken : CreateResult::kNameTaken;
    }
    if (id) *id = db->LastInsertId();
    // The look is stored by account id, which exists only after the insert. Being in the same
    // transaction, no account is committed without its look having been written.
    StoreAliasLookOn(*db, db->LastInsertId(), account.alias);
    transaction.Commit();
    return CreateResult::kCreated;
}

// Folds the name as CreateAccount did for name_key, so the lookup ignores whatever differences
// FoldName removes.
std::optional<Account> SqliteStorage::FindAccountByName(const std::string& name) {
    return FindAccount("name_key = ?", FoldName(name), 0);
}

// The empty key tells FindAccountOn to bind the id instead.
std::optional<Account> SqliteStorage::FindAccountById(int64_t id) {
    return FindAccount("id = ?", {}, id);
}

std::optional<Account> SqliteStorage::FindAccountByAlias(const std::string& alias) {
    // Without this an empty key would reach FindAccountOn, which would then bind the id, 0, to the
    // alias condition.
    if (alias.empty()) return std::nullopt;
    return FindAccount("alias_key = ?", FoldName(alias), 0);
}

// Leases a connection for a lookup that stands alone. Code that already holds one calls
// FindAccountOn, so that the lookup belongs to its transaction.
std::optional<Account> SqliteStorage::FindAccount(const char* where, const std::string& key, int64_t id) {
    Lease db(m_pool);
    return FindAccountOn(*db, where, key, id);
}

// The condition becomes part of the SQL text, so it must be a literal from the code, as with each
// caller here, and never user input. It holds exactly one placeholder, filled with the key, or
// with the id when the key is empty.
std::optional<Account> SqliteStorage::FindAccountOn(SqliteDb& db, const char* where, const std::string& key,
                                                    int64_t id) {
    // One statement text per condition, so each is prepared once and cached.
    std::string sql = SqlText(kAccountSelect, "WHERE ") + where;
    auto query = db.Prepare(sql.c_str());
    if (key.empty()) {
        query.Bind(1, id);
    } else {
        query.Bind(1, key);
    }
    // The callers' conditions are on a key or the id, so one step is enough and further rows are
    // not looked for.
    if (!query.Step()) return std::nullopt;
    return ReadAccount(query);
}

UpdateResult SqliteStorage::SetAlias(int64_t accountId, const std::string& alias) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    auto update = db->Prepare("UPDATE account SET alias = ?, alias_key = ? WHERE id = ?");
    // Must run before the UPDATE: its query compares the account's present alias with the new one,
    // and after the UPDATE the two would be equal, which would let every look-alike through.
    if (AliasLookTakenOn(*db, alias, accountId)) return UpdateResult::kAliasTaken;
    update.BindOptional(1, StoredAlias(alias)).BindOptional(2, StoredAliasKey(alias)).Bind(3, accountId);
    try {
        update.Run();
    } catch (const StorageError& error) {
        if (!IsConstraint(error, *db)) throw;
        // Only alias columns are written here, so a constraint failure is taken to be about the
        // alias without calling HitAlias.
        return UpdateResult::kAliasTaken;
    }
    // Read before StoreAliasLookOn, whose own UPDATE would replace the count.
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    StoreAliasLookOn(*db, accountId, alias);
    transaction.Commit();
    return UpdateResult::kUpdated;
}

UpdateResult SqliteStorage::SetPasswordHash(int64_t accountId, const std::string& hash) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("UPDATE account SET password_hash = ? WHERE id = ?").Bind(1, hash).Bind(2, accountId).Run();
    // SQLite counts the rows an UPDATE matches, even when the new value equals the old one, so 0
    // means that no account has this id.
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

UpdateResult SqliteStorage::SetAdminLocked(int64_t accountId, bool locked) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("UPDATE account SET admin_locked = ? WHERE id = ?")
        .Bind(1, int64_t{locked})
        .Bind(2, accountId)
        .Run();
    // Locking an account that is already locked still counts as a change, so it returns kUpdated;
    // only an unknown id gives kNotFound.
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

std::vector<Account> SqliteStorage::ListAccounts() {
    Lease db(m_pool);
    // The text is built once and kept for the life of the program; Prepare gets the same statement
    // text on every call.
    static const std::string kSql = SqlText(kAccountSelect, "ORDER BY name_key");
    auto query = db->Prepare(kSql.c_str());
    std::vector<Account> accounts;
    while (query.Step()) accounts.push_back(ReadAccount(query));
    return accounts;
}

UpdateResult SqliteStorage::DeleteAccount(int64_t accountId) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // The rows that refer to the account go first and the account last, so the change count
    // checked below is that of the account itself and not of its games or sessions.
    db->Prepare("DELETE FROM best_game WHERE account_id = ?").Bind(1, accountId).Run();
    db->Prepare("DELETE FROM web_session WHERE account_id = ?").Bind(1, accountId).Run();
    db->Prepare("DELETE FROM account WHERE id = ?").Bind(1, accountId).Run();
    // An unknown id returns without reaching Commit.
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

// --- login failures and lockouts --------------------------------------------------------

int64_t SqliteStorage::RecordLoginFailure(const std::string& key, int64_t nowUtc, int64_t windowSeconds,
                                          int threshold, int64_t lockSeconds) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Failures that fell out of every key's window are of no use any more.
    db->Prepare("DELETE FROM login_failure WHERE at_utc <= ?").Bind(1, nowUtc - windowSeconds).Run();
    // The new failure is stored before the count, so the count includes it.
    db->Prepare("INSERT INTO login_failure (key, at_utc) VALUES (?, ?)").Bind(1, key).Bind(2, nowUtc).Run();
    auto count = db->Prepare("SELECT count(*) FROM login_failure WHERE key = ? AND at_utc > ?");
    // The bound is the complement of the delete above. With nowUtc 1000 and a window of 300, a
    // failure at 700 is dropped and one at 701 still counts.
    count.Bind(1, key).Bind(2, nowUtc - windowSeconds);
    // A count(*) query gives a row even when nothing matches, so the result needs no check.
    count.Step();
    int64_t failures = count.Int(0);
    int64_t lockedUntil = 0;
    // With a threshold of 5 the fifth failure inside the window sets the lock; the four before it
    // return 0.
    if (failures >= threshold) {
        lockedUntil = nowUtc + lockSeconds;
        // A key that already has a lock keeps the later of the two ends, so a new failure can
        // lengthen a lock but not shorten it.
        db->Prepare(
              "INSERT INTO login_lock (key, until_utc) VALUES (?, ?) "
              "ON CONFLICT (key) DO UPDATE SET until_utc = max(until_utc, excluded.until_utc)")
            .Bind(1, key)
            .Bind(2, lockedUntil)
            .Run();
        // The failures have been turned into a lock. Removing them lets the key start from zero
        // when the lock ends, instead of being locked again by its next failure.
        db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    }
    // Locks of every key that have run out are cleared here. Readers compare until_utc with the
    // time themselves, so they do not depend on this.
    db->Prepare("DELETE FROM login_lock WHERE until_utc <= ?").Bind(1, nowUtc).Run();
    transaction.Commit();
    return lockedUntil;
}

int64_t SqliteStorage::LockedUntil(const std::string& key, int64_t nowUtc) {
    Lease db(m_pool);
    // A lock that ends exactly at nowUtc is already over. Expired rows may still be in the table,
    // so the time has to be part of the condition.
    auto query = db->Prepare("SELECT until_utc FROM login_lock WHERE key = ? AND until_utc > ?");
    query.Bind(1, key).Bind(2, nowUtc);
    return query.Step() ? query.Int(0) : 0;
}

void SqliteStorage::ClearLoginFailures(const std::string& key) {
    Lease db(m_pool);
    // Reading first keeps the common case (nothing to clear) free of a write transaction.
    {
        // The inner scope ends this query before the write transaction starts on the same
        // connection.
        auto any = db->Prepare("SELECT 1 FROM login_failure WHERE key = ? LIMIT 1");
        any.Bind(1, key);
        if (!any.Step()) return;
    }
    SqliteTransaction transaction(*db, m_writeMutex);
    // Only the failures go; a lock already set for the key stays. ClearLockout removes both.
    db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    transaction.Commit();
}

Storage::LoginView SqliteStorage::ReadLogin(const std::string& name, const std::string& key, int64_t nowUtc) {
    Lease db(m_pool);
    // Every statement outside a transaction is a read transaction of its own, and beginning and
    // ending one takes SQLite's locks of the file, which all pool threads share: one for the
    // three reads of every protocol request.
    SqliteReadTransaction read(*db);
    LoginView view;
    {
        auto lock = db->Prepare("SELECT until_utc FROM login_lock WHERE key = ? AND until_utc > ?");
        lock.Bind(1, key).Bind(2, nowUtc);
        if (lock.Step()) view.lockedUntil = lock.Int(0);
    }
    // A locked key ends the read here, leaving the account and failuresCounted unset, so callers
    // must look at lockedUntil before they take a missing account for an unknown name.
    if (view.lockedUntil > 0) return view;
    // Uses the connection already leased, so the account comes from the same snapshot as the lock.
    view.account = FindAccountOn(*db, "name_key = ?", FoldName(name), 0);
    auto failures = db->Prepare("SELECT 1 FROM login_failure WHERE key = ? LIMIT 1");
    failures.Bind(1, key);
    // Any stored failure counts, even one older than the window: the question is whether
    // ClearLoginFailures would find something to delete.
    view.failuresCounted = failures.Step();
    return view;
}

void SqliteStorage::ClearLockout(const std::string& key) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Failures and lock go in one transaction. If only the lock went, the failures left would
    // count towards the next one.
    db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    db->Prepare("DELETE FROM login_lock WHERE key = ?").Bind(1, key).Run();
    transaction.Commit();
}

// --- login attempts counted before the password is checked ------------------------------

Storage::AttemptView SqliteStorage::ReadAttempt(const std::string& name, const std::vector<std::string>& keys,
                                                const std::string& address, int64_t nowUtc) {
    Lease db(m_pool);
    // The locks, the account, the address and the tournament version come from one snapshot, so
    // they fit each other.
    SqliteReadTransaction read(*db);
    AttemptView view;
    for (const std::string& key : keys) {
        auto lock = db->Prepare("SELECT until_utc FROM login_lock WHERE key = ? AND until_utc > ?");
        lock.Bind(1, key).Bind(2, nowUtc);
        // One entry is added per key, 0 for a key that is not locked, so lockedUntil[i] belongs to
        // keys[i]. Unlike ReadLogin, a lock does not end the read.
        view.lockedUntil.push_back(lock.Step() ? lock.Int(0) : 0);
    }
    view.account = FindAccountOn(*db, "name_key = ?", FoldName(name), 0);
    // Addresses are stored by account id, so for an unknown name there is nothing to ask and
    // knownAddress keeps its default.
    if (view.account) {
        auto known = db->Prepare("SELECT 1 FROM login_address WHERE account_id = ? AND address = ?");
        known.Bind(1, view.account->id).Bind(2, address);
        view.knownAddress = known.Step();
    }
    if (!keys.empty()) {
        auto failures = db->Prepare("SELECT 1 FROM login_failure WHERE key = ? LIMIT 1");
        // Only the first key is looked at, so the order in which the caller lists the keys
        // matters.
        failures.Bind(1, keys.front());
        view.failuresOfFirstKey = failures.Step();
    }
    // Read along with the rest to spare the caller a separate TournamentsVersion call with its own
    // lease and locks.
    auto version = db->Prepare("SELECT version FROM tournament_version WHERE id = 1");
    view.tournamentsVersion = version.Step() ? version.Int(0) : 0;
    return view;
}

Storage::AttemptRefusal SqliteStorage::BeginAttempt(int64_t attemptId,
                                                    const std::vector<AttemptLimit>& limits, int64_t nowUtc) {
    Lease db(m_pool);
    // The write lock makes the check and the count one step for every thread and process.
    SqliteTransaction transaction(*db, m_writeMutex);
    // This clears old rows of every key by one common horizon; the delete in the loop then applies
    // each limit's own window to its own key.
    db->Prepare("DELETE FROM login_failure WHERE at_utc <= ?").Bind(1, nowUtc - kFailureHorizonSeconds).Run();
    // The first loop only checks and the second only counts, so an attempt refused by a later
    // limit has not been counted against an earlier one.
    for (size_t i = 0; i < limits.size(); ++i) {
        const AttemptLimit& limit = limits[i];
        {
            auto lock = db->Prepare("SELECT until_utc FROM login_lock WHERE key = ? AND until_utc > ?");
            lock.Bind(1, limit.key).Bind(2, nowUtc);
            // The refusal carries the end of the lock and the index of the limit that caused it.
            // The return skips Commit, so a refused attempt records nothing.
            if (lock.Step()) return {lock.Int(0), i};
        }
        // After this every row left for the key lies inside the window, which is why the count
        // below needs no time condition.
        db->Prepare("DELETE FROM login_failure WHERE key = ? AND at_utc <= ?")
            .Bind(1, limit.key)
            .Bind(2, nowUtc - limit.windowSeconds)
            .Run();
        auto count = db->Prepare("SELECT count(*) FROM login_failure WHERE key = ?");
        count.Bind(1, limit.key);
        count.Step();
        // The key has no lock yet but its places are used up, perhaps by attempts whose passwords
        // are still being checked. With a threshold of 5 and 5 rows stored, a sixth is turned away
        // until the next second, since PassAttempt may free places at any moment.
        if (count.Int(0) >= limit.threshold) return {nowUtc + 1, i};
    }
    // The attempt is counted as a failure under each key before its outcome is known. The attempt
    // id lets PassAttempt take exactly these rows back.
    for (const AttemptLimit& limit : limits) {
        db->Prepare("INSERT INTO login_failure (key, at_utc, attempt) VALUES (?, ?, ?)")
            .Bind(1, limit.key)
            .Bind(2, nowUtc)
            .Bind(3, attemptId)
            .Run();
    }
    db->Prepare("DELETE FROM login_lock WHERE until_utc <= ?").Bind(1, nowUtc).Run();
    transaction.Commit();
    // An empty refusal means that the attempt was counted and may go on.
    return {};
}

// Adds no failure, because BeginAttempt has already stored this attempt's rows; they simply stay,
// so the id is not needed. What is left to do is to turn a full count into a lock.
int64_t SqliteStorage::FailAttempt(int64_t, const std::vector<AttemptLimit>& limits, int64_t nowUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    int64_t latest = 0;
    for (const AttemptLimit& limit : limits) {
        auto count = db->Prepare("SELECT count(*) FROM login_failure WHERE key = ? AND at_utc > ?");
        count.Bind(1, limit.key).Bind(2, nowUtc - limit.windowSeconds);
        count.Step();
        // With a threshold of 5, BeginAttempt lets the fifth attempt in at a count of 4 and makes
        // it 5. When that attempt fails, 5 is no longer below the threshold and the key is locked;
        // after the fourth nothing happens.
        if (count.Int(0) < limit.threshold) continue;
        int64_t until = nowUtc + limit.lockSeconds;
        // The later end wins when the key is already locked, so attempts that fail side by side
        // cannot shorten a lock.
        db->Prepare(
              "INSERT INTO login_lock (key, until_utc) VALUES (?, ?) "
              "ON CONFLICT (key) DO UPDATE SET until_utc = max(until_utc, excluded.until_utc)")
            .Bind(1, limit.key)
            .Bind(2, until)
            .Run();
        // The count starts again from zero once the lock is over.
        db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, limit.key).Run();
        // Several limits can lock at once; the caller gets the latest end, or 0 when none did.
        latest = std::max(latest, until);
    }
    transaction.Commit();
    return latest;
}

void SqliteStorage::PassAttempt(int64_t attemptId, const std::vector<std::string>& clearKeys) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Takes back the attempt's own rows under every key it was counted on. Failures of other
    // attempts stay, except under the keys in clearKeys.
    db->Prepare("DELETE FROM login_failure WHERE attempt = ?").Bind(1, attemptId).Run();
    for (const std::string& key : clearKeys) {
        // For these keys the success wipes the whole record, including failures of earlier
        // attempts.
        db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    }
    transaction.Commit();
}

void SqliteStorage::RememberAddress(int64_t accountId, const std::string& address, int64_t nowUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // An address already known keeps its first since_utc; signing in from it again changes
    // nothing.
    db->Prepare(
          "INSERT INTO login_address (account_id, address, since_utc) VALUES (?, ?, ?) "
          "ON CONFLICT (account_id, address) DO NOTHING")
        .Bind(1, accountId)
        .Bind(2, address)
        .Bind(3, nowUtc)
        .Run();
    transaction.Commit();
}

void SqliteStorage::ClearLockoutsWithPrefix(const std::string& prefix) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Comparing the start of the key, rather than using LIKE, keeps % and _ in a prefix literal
    // and the match case-sensitive. The prefix is bound twice, once for its length and once for
    // the comparison.
    db->Prepare("DELETE FROM login_failure WHERE substr(key, 1, length(?)) = ?")
        .Bind(1, prefix)
        .Bind(2, prefix)
        .Run();
    db->Prepare("DELETE FROM login_lock WHERE substr(key, 1, length(?)) = ?")
        .Bind(1, prefix)
        .Bind(2, prefix)
        .Run();
    transaction.Commit();
}

// --- tournaments and series -------------------------------------------------------------

int64_t SqliteStorage::CreateTournament(const Tournament& tournament) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // A tournament made here belongs to no series, which is stored as NULL.
    db->Prepare(
          "INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) VALUES (?, ?, ?, ?, NULL)")
        .Bind(1, tournament.title)
        .Bind(2, tournament.startUtc)
        .Bind(3, tournament.endUtc)
        .Bind(4, int64_t{tournament.seed})
        .Run();
    // Read while the connection is still leased, since the last insert id belongs to the
    // connection.
    int64_t id = db->LastInsertId();
    transaction.Commit();
    return id;
}

int64_t SqliteStorage::CreateSeries(const Series& series, int64_t firstStartUtc, uint32_t firstSeed,
                                    int64_t* seriesId) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // The series and its first tournament are written together. AdvanceSeries finds a series by
    // joining it to its tournaments, so one without any would never be continued.
    db->Prepare("INSERT INTO series (title, duration_s, period_s, active) VALUES (?, ?, ?, 1)")
        .Bind(1, series.title)
        .Bind(2, series.durationSeconds)
        .Bind(3, series.periodSeconds)
        .Run();
    // Must be read before the next insert replaces the connection's last id.
    int64_t newSeries = db->LastInsertId();
    db->Prepare("INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) VALUES (?, ?, ?, ?, ?)")
        .Bind(1, series.title)
        .Bind(2, firstStartUtc)
        .Bind(3, firstStartUtc + series.durationSeconds)
        .Bind(4, int64_t{firstSeed})
        .Bind(5, newSeries)
        .Run();
    int64_t id = db->LastInsertId();
    transaction.Commit();
    // Set only after the commit, so the caller never gets the id of a series that was not stored.
    if (seriesId) *seriesId = newSeries;
    return id;
}

std::optional<Tournament> SqliteStorage::FindTournament(int64_t id) {
    Lease db(m_pool);
    static const std::string kSql = SqlText(kTournamentSelect, "WHERE id = ?");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return ReadTournament(query);
}

std::optional<Series> SqliteStorage::FindSeries(int64_t id) {
    Lease db(m_pool);
    static const std::string kSql = SqlText(kSeriesSelect, "WHERE id = ?");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return ReadSeries(query);
}

std::vector<Tournament> SqliteStorage::ListTournaments(int64_t fromUtc, int64_t toUtc) {
    Lease db(m_pool);
    // Picks the tournaments that overlap the span, ordered by start and then id. For 100 to 200,
    // one running from 50 to 100 is left out, while one that starts at 200 is included.
    static const std::string kSql =
        SqlText(kTournamentSelect, "WHERE end_utc > ? AND start_utc <= ? ORDER BY start_utc, id");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, fromUtc).Bind(2, toUtc);
    std::vector<Tournament> tournaments;
    while (query.Step()) tournaments.push_back(ReadTournament(query));
    return tournaments;
}

int64_t SqliteStorage::TournamentsVersion() {
    Lease db(m_pool);
    auto query = db->Prepare("SELECT version FROM tournament_version WHERE id = 1");
    // Falls back to 0 when the version row is missing.
    return query.Step() ? query.Int(0) : 0;
}

std::vector<Tournament> SqliteStorage::ListAllTournaments() {
    Lease db(m_pool);
    static const std::string kSql = SqlText(kTournamentSelect, "ORDER BY start_utc, id");
    auto query = db->Prepare(kSql.c_str());
    std::vector<Tournament> tournaments;
    while (query.Step()) tournaments.push_back(ReadTournament(query));
    return tournaments;
}

int SqliteStorage::AdvanceSeries(int64_t nowUtc, int64_t horizonUtc,
                                 const std::function<uint32_t()>& newSeed) {
    Lease db(m_pool);
    // The series that need a new tournament, with the start of their latest one.
    const char* const due =
        "SELECT s.id, s.title, s.duration_s, s.period_s, max(t.start_utc) FROM series s "
        "JOIN tournament t ON t.series_id = s.id WHERE s.active = 1 GROUP BY s.id "
        "HAVING max(t.start_utc) <= ? AND max(t.start_utc) + s.period_s <= ?";
    {
        // A first look without the write lock: usually no series is due, and the call then ends
        // without a write transaction.
        auto any = db->Prepare(due);
        any.Bind(1, nowUtc).Bind(2, horizonUtc);
        if (!any.Step()) return 0;
    }
    SqliteTransaction transaction(*db, m_writeMutex);
    struct Pending {
        int64_t id;
        std::string title;
        int64_t duration, period, latest;
    };
    // The query is run again under the write lock, because another caller may have added the
    // tournaments since the first look. The rows are copied out so that the query is finished
    // before its tables are written to.
    std::vector<Pending> pending;
    {
        auto query = db->Prepare(due);
        query.Bind(1, nowUtc).Bind(2, horizonUtc);
        while (query.Step()) {
            pending.push_back({query.Int(0), query.Text(1), query.Int(2), query.Int(3), query.Int(4)});
        }
    }
    int added = 0;
    for (const Pending& series : pending) {
        // A period of 0 would never move latest forward and would also be a divisor below.
        if (series.period <= 0) continue;
        int64_t latest = series.latest;
        // Goes on until the newest tournament lies in the future or the next would start past the
        // horizon. A series therefore gets at most one tournament that has not started.
        while (latest <= nowUtc && latest + series.period <= horizonUtc) {
            int64_t start = latest + series.period;
            // Tournaments that would already be over (the server was down) are skipped.
            if (start + series.duration <= nowUtc) {
                // Jumps to the first start whose tournament is still running. With period 100,
                // duration 50, latest 1000 and nowUtc 1320, start is 1100; (1320 - 50 - 1100) /
                // 100 + 1 is 2, so it becomes 1300, which ends at 1350.
                start += ((nowUtc - series.duration - start) / series.period + 1) * series.period;
                if (start > horizonUtc) break;
            }
            // Moved on even if the insert below is ignored, so the loop always makes progress.
            latest = start;
            db->Prepare(
                  "INSERT OR IGNORE INTO tournament (title, start_utc, end_utc, seed, series_id) "
                  "VALUES (?, ?, ?, ?, ?)")
                .Bind(1, series.title)
                .Bind(2, start)
                .Bind(3, start + series.duration)
                .Bind(4, int64_t{newSeed()})
                .Bind(5, series.id)
                .Run();
            // An ignored insert changes no rows and adds 0, so the result counts only the
            // tournaments really created.
            added += db->Changes();
        }
    }
    transaction.Commit();
    return added;
}

std::optional<TournamentEnding> SqliteStorage::EndTournament(int64_t id, int64_t nowUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    static const std::string kSql = SqlText(kTournamentSelect, "WHERE id = ?");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    TournamentEnding ending;
    // Read before the UPDATE, so the caller sees the end time the tournament had until now.
    ending.before = ReadTournament(query);
    // The condition on end_utc means that a tournament already over keeps its real end.
    db->Prepare("UPDATE tournament SET end_utc = ? WHERE id = ? AND end_utc > ?")
        .Bind(1, nowUtc)
        .Bind(2, id)
        .Bind(3, nowUtc)
        .Run();
    if (int64_t seriesId = ending.before.seriesId; seriesId != 0) {
        // Restricting this to active series makes the change count tell whether this call stopped
        // the series or it had been stopped before.
        db->Prepare("UPDATE series SET active = 0 WHERE id = ? AND active = 1").Bind(1, seriesId).Run();
        ending.seriesStopped = db->Changes() > 0;
        // Takes away the tournaments of the series that have not started, apart from the one being
        // ended and any with a best game. RETURNING hands back the deleted rows, so the caller
        // learns what was removed without a separate query.
        static const std::string kRemove = SqlText(
            "DELETE FROM tournament WHERE series_id = ? AND id <> ? AND start_utc > ? "
            "AND NOT EXISTS (SELECT 1 FROM best_game b WHERE b.tour_id = tournament.id) RETURNING",
            kTournamentColumns);
        auto removed = db->Prepare(kRemove.c_str());
        removed.Bind(1, seriesId).Bind(2, id).Bind(3, nowUtc);
        while (removed.Step()) ending.removed.push_back(ReadTournament(removed));
    }
    transaction.Commit();
    return ending;
}

// --- games ------------------------------------------------------------------------------

// Games that arrive while another is being committed wait and are then committed together in
// one transaction (one WAL write and fsync for all of them), each in a savepoint of its own, so
// that every game is still kept whole or not at all and one that fails takes no other with it.
// The thread that finds no commit running commits what is waiting; the others wait for it.
struct SqliteStorage::PendingGame {
    // Points to the caller's object, as does quota. Both stay valid because CommitInTurn does not
    // return before the game is done.
    Submission* submission = nullptr;
    bool accept = false;
    const GameQuota* quota = nullptr;  // RecordGame's; none for RecordSubmission
    GameRecord outcome = GameRecord::kKept;
    int64_t id = 0;
    // An error is caught on the thread that commits and rethrown on the thread that brought the
    // game.
    std::exception_ptr failure;
    // Read and written only under m_gamesMutex.
    bool done = false;
};

// Hands the game to the shared commit without a quota and blocks until it is committed or has
// failed. InsertGame also sets the submission's id and kept.
int64_t SqliteStorage::RecordSubmission(Submission& submission, bool accept) {
    PendingGame mine;
    mine.submission = &submission;
    mine.accept = accept;
    CommitInTurn(mine);
    return mine.id;
}

// Queues the game, then either waits or becomes the thread that commits. It returns once the game
// is committed, or throws that game's own error.
void SqliteStorage::CommitInTurn(PendingGame& mine) {
    std::unique_lock<std::mutex> lock(m_gamesMutex);
    m_gamesWaiting.push_back(&mine);
    while (!mine.done) {
        if (m_gamesCommitting) {
            // Waking up proves nothing by itself: the loop checks again whether this game is done
            // or whether it is now this thread's turn to commit.
            m_gamesCommitted.wait(lock);
            continue;
        }
        m_gamesCommitting = true;
        std::vector<PendingGame*> batch;
        // This thread's own game is always in the batch: it is not done and no commit is running,
        // so it must still be waiting.
        batch.swap(m_gamesWaiting);
        // The mutex is released during the commit so that other threads can queue their games
        // meanwhile; those form the next batch.
        lock.unlock();
        // Must not throw, or m_gamesCommitting would stay set and every later game would wait
        // forever. CommitGames therefore turns errors into failure entries.
        CommitGames(batch);
        lock.lock();
        for (PendingGame* game : batch) game->done = true;
        m_gamesCommitting = false;
        // Wakes the threads whose games were in this batch and those that queued during it; one of
        // the latter finds no commit running and takes over.
        m_gamesCommitted.notify_all();
    }
    if (mine.failure) std::rethrow_exception(mine.failure);
}

void SqliteStorage::CommitGames(const std::vector<PendingGame*>& batch) {
    try {
        Lease db(m_pool);
        SqliteTransaction transaction(*db, m_writeMutex);
        for (PendingGame* game : batch) {
            // The name can be reused for each game because the previous savepoint has been
            // released by then.
            db->Exec("SAVEPOINT game");
            try {
                if (game->quota) {
                    game->outcome = InsertGameWithinQuota(*db, *game->submission, game->accept, *game->quota);
                    // Stays 0 when the game was only counted and no submission row was written.
                    game->id = game->submission->id;
                } else {
                    game->id = InsertGame(*db, *game->submission, game->accept);
                }
                db->Exec("RELEASE game");
            } catch (...) {
                game->failure = std::current_exception();
                // ROLLBACK TO undoes this game's writes but leaves the savepoint open, so it still
                // needs the RELEASE. The games before it in the batch are untouched.
                db->Exec("ROLLBACK TO game");
                db->Exec("RELEASE game");
            }
        }
        transaction.Commit();
    } catch (...) {
        // Nothing of the batch was kept.
        for (PendingGame* game : batch) {
            // Games that had failed by themselves keep their own error. The others get this one,
            // even if their inserts had worked, because the transaction as a whole was lost.
            if (!game->failure) game->failure = std::current_exception();
        }
    }
}

int64_t SqliteStorage::InsertGame(SqliteDb& db, Submission& submission, bool accept) {
    static const std::string kSql =
        InsertSql("submission", kSubmissionInsertColumns, kSubmissionInsertCount, SqlDialect::kSqlite);
    auto insert = db.Prepare(kSql.c_str());
    int column = 0;
    // Values are bound by position, starting at 1, so ForEachSubmissionValue must visit them in
    // the order of kSubmissionInsertColumns.
    ForEachSubmissionValue(submission, [&](const auto& value) { insert.Bind(++column, value); });
    insert.Run();
    // Must be taken before the best_game insert, which can replace the connection's last id.
    int64_t id = db.LastInsertId();
    submission.id = id;
    submission.kept = false;
    if (accept) {
        // A tie keeps the stored game: only a strictly higher score replaces it.
        db.Prepare(
              "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (tour_id, account_id) DO UPDATE SET "
              "score = excluded.score, time_s = excluded.time_s, received_utc = excluded.received_utc, "
              "submission_id = excluded.submission_id WHERE excluded.score > best_game.score")
            .Bind(1, submission.tourId)
            .Bind(2, submission.accountId)
            .Bind(3, submission.score)
            .Bind(4, submission.timeSeconds)
            .Bind(5, submission.receivedUtc)
            .Bind(6, id)
            .Run();
        // The upsert changes no row when its WHERE turns the game down. With 500 stored, another
        // 500 leaves kept false even if it was quicker, while 501 replaces the row and sets it.
        submission.kept = db.Changes() > 0;
        if (submission.kept) db.Prepare("UPDATE submission SET kept = 1 WHERE id = ?").Bind(1, id).Run();
    }
    return id;
}

std::vector<TableEntry> SqliteStorage::TopGames(int64_t tourId, int limit) {
    Lease db(m_pool);
    // Equal scores are ordered by shorter time, then earlier receipt, then submission id. The id
    // settles the last ties, which gives every game a fixed place that TableKey can name. Accounts
    // without an alias are left out.
    static const std::string kSql =
        "SELECT " + SqlText(kEntryColumns, kEntryFrom) +
        " WHERE b.tour_id = ? AND a.alias IS NOT NULL "
        "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT ?";
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, tourId).Bind(2, int64_t{limit});
    std::vector<TableEntry> entries;
    while (query.Step()) entries.push_back(ReadEntry(query, 0));
    return entries;
}

std::vector<TableEntry> SqliteStorage::TopGamesAfter(int64_t tourId, const TableKey& after, int limit) {
    Lease db(m_pool);
    static const std::string kSql = TableFromKeySql(TableSide::kAfter, SqlDialect::kSqlite);
    auto query = db->Prepare(kSql.c_str());
    // The key holds the four values the table is sorted by, so a page continues from a given game
    // rather than from a row number that shifts when new games arrive.
    query.Bind(1, tourId).Bind(2, after.score).Bind(3, after.timeSeconds).Bind(4, after.receivedUtc);
    query.Bind(5, after.submissionId).Bind(6, int64_t{limit});
    std::vector<TableEntry> entries;
    while (query.Step()) entries.push_back(ReadEntry(query, 0));
    return entries;
}

std::vector<TableEntry> SqliteStorage::TopGamesBefore(int64_t tourId, const TableKey& before, int limit) {
    Lease db(m_pool);
    static const std::string kSql = TableFromKeySql(TableSide::kBefore, SqlDialect::kSqlite);
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, tourId).Bind(2, before.score).Bind(3, before.timeSeconds).Bind(4, before.receivedUtc);
    query.Bind(5, before.submissionId).Bind(6, int64_t{limit});
    std::vector<TableEntry> entries;
    while (query.Step()) entries.push_back(ReadEntry(query, 0));
    // The rows come nearest to the key first, so that the limit keeps those next to it. Before
    // place 11 with a limit of 3 they arrive as 10, 9, 8 and are returned as 8, 9, 10.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<TableEntry> SqliteStorage::BestGame(int64_t tourId, int64_t accountId) {
    Lease db(m_pool);
    // Has no condition on the alias, unlike TopGames, so a player who is not shown in the table
    // can still be given their game.
    static const std::string kSql =
        "SELECT " + SqlText(kEntryColumns, kEntryFrom) + " WHERE b.tour_id = ? AND b.account_id = ?";
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, tourId).Bind(2, accountId);
    if (!query.Step()) return std::nullopt;
    return ReadEntry(query, 0);
}

std::vector<std::pair<int64_t, TableEntry>> SqliteStorage::GamesOfAccount(int64_t accountId) {
    Lease db(m_pool);
    static const std::string kSql = "SELECT b.tour_id, " + SqlText(kEntryColumns, kEntryFrom) +
                                    " JOIN tournament t ON t.id = b.tour_id "
                                    "WHERE b.account_id = ? ORDER BY t.start_utc DESC, t.id DESC";
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, accountId);
    std::vector<std::pair<int64_t, TableEntry>> games;
    while (query.Step()) games.emplace_back(query.Int(0), ReadEntry(query, 1));
    return games;
}

// Gives one entry per id, in the order of tourIds. A tournament without games still gets one, with
// 0 players and no best game, so callers can match results by position.
std::vector<Standing> SqliteStorage::Standings(const std::vector<int64_t>& tourIds) {
    Lease db(m_pool);
    // One snapshot, and the file's locks taken once for all of them.
    SqliteReadTransaction read(*db);
    // Must keep the same conditions and order as TopGames, so that the best game here is the first
    // row of that table.
    static const std::string kBest =
        "SELECT " + SqlText(kEntryColumns, kEntryFrom) +
        " WHERE b.tour_id = ? AND a.alias IS NOT NULL "
        "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT 1";
    std::vector<Standing> standings;
    standings.reserve(tourIds.size());
    for (int64_t tourId : tourIds) {
        Standing standing;
        // Uses the stored player counts, as CountPlayers does, instead of counting games. The sum
        // over no rows is NULL, which coalesce turns into 0.
        auto players =
            db->Prepare("SELECT coalesce(sum(players), 0) FROM tour_player_count WHERE tour_id = ?");
        players.Bind(1, tourId).Step();
        standing.players = players.Int(0);
        auto best = db->Prepare(kBest.c_str());
        best.Bind(1, tourId);
        if (best.Step()) standing.best = ReadEntry(best, 0);
        standings.push_back(std::move(standing));
    }
    return standings;
}

std::vector<PlayerGame> SqliteStorage::PlayerGames(int64_t accountId, const std::optional<Tournament>& after,
                                                   int limit) {
    Lease db(m_pool);
    static const std::string kSql = PlayerGamesSql(SqlDialect::kSqlite);
    auto query = db->Prepare(kSql.c_str());
    // Without a tournament to continue from, the largest possible start and id stand in for it, so
    // nothing lies beyond the bound and the list begins at its first game.
    query.Bind(1, accountId)
        .Bind(2, after ? after->startUtc : INT64_MAX)
        .Bind(3, after ? after->id : INT64_MAX);
    query.Bind(4, int64_t{limit});
    std::vector<PlayerGame> games;
    while (query.Step()) games.push_back(ReadPlayerGame(query));
    return games;
}

int64_t SqliteStorage::CountPlayers(int64_t tourId) {
    Lease db(m_pool);
    auto query = db->Prepare("SELECT coalesce(sum(players), 0) FROM tour_player_count WHERE tour_id = ?");
    query.Bind(1, tourId);
    // An aggregate query gives one row even for an unknown tournament, so the result can be read
    // without a check.
    query.Step();
    return query.Int(0);
}

std::vector<Submission> SqliteStorage::ListSubmissions(int64_t tourId, int limit) {
    Lease db(m_pool);
    // Two statements rather than "? = 0 OR tour_id = ?", so that each has a plan on its index.
    static const std::string kAll = SqlText(kSubmissionSelect, "ORDER BY id DESC LIMIT ?");
    static const std::string kOfTour =
        SqlText(kSubmissionSelect, "WHERE tour_id = ? ORDER BY id DESC LIMIT ?");
    // A tourId of 0 stands for all tournaments. The two statements take different parameters, so
    // the binding below has to follow the same choice.
    auto query = db->Prepare(tourId == 0 ? kAll.c_str() : kOfTour.c_str());
    if (tourId == 0) {
        query.Bind(1, int64_t{limit});
    } else {
        query.Bind(1, tourId).Bind(2, int64_t{limit});
    }
    std::vector<Submission> submissions;
    while (query.Step()) submissions.push_back(ReadSubmission(query));
    return submissions;
}

int64_t SqliteStorage::CountSubmissions(int64_t tourId) {
    Lease db(m_pool);
    if (tourId == 0) {
        // Sums the per-tournament counts, which avoids going through the submission table.
        auto all = db->Prepare("SELECT coalesce(sum(games), 0) FROM tour_game_count");
        all.Step();
        return all.Int(0);
    }
    auto query = db->Prepare("SELECT coalesce(sum(games), 0) FROM tour_game_count WHERE tour_id = ?");
    query.Bind(1, tourId);
    query.Step();
    return query.Int(0);
}

// --- web sessions -----------------------------------------------------------------------

void SqliteStorage::CreateSession(const WebSession& session) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("INSERT INTO web_session (id_hash, account_id, created_utc, expires_utc) VALUES (?, ?, ?, ?)")
        .Bind(1, session.idHash)
        .Bind(2, session.accountId)
        .Bind(3, session.createdUtc)
        .Bind(4, session.expiresUtc)
        .Run();
    transaction.Commit();
}

std::optional<WebSession> SqliteStorage::FindSession(const std::string& idHash, int64_t nowUtc) {
    Lease db(m_pool);
    // An expired session stays in the table until DeleteExpiredSessions runs, so the lookup has to
    // check the time itself.
    static const std::string kSql = SqlText(kSessionSelect, "WHERE id_hash = ? AND expires_utc > ?");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, idHash).Bind(2, nowUtc);
    if (!query.Step()) return std::nullopt;
    return ReadSession(query);
}

void SqliteStorage::DeleteSession(const std::string& idHash) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM web_session WHERE id_hash = ?").Bind(1, idHash).Run();
    transaction.Commit();
}

int64_t SqliteStorage::DeleteExpiredSessions(int64_t nowUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // The exact counterpart of FindSession's condition: a session expiring at nowUtc is no longer
    // found and is removed here.
    db->Prepare("DELETE FROM web_session WHERE expires_utc <= ?").Bind(1, nowUtc).Run();
    // Taken before Commit, while the count still belongs to the DELETE.
    int64_t removed = db->Changes();
    transaction.Commit();
    return removed;
}

// --- look-alike aliases -----------------------------------------------------------------

bool SqliteStorage::AliasLookTakenOn(SqliteDb& db, const std::string& alias, int64_t exceptId) {
    // An account without an alias has no look to clash with.
    if (alias.empty()) return false;
    // An account keeps the alias it has, even one that looks like an older account's.
    auto query = db.Prepare(
        "SELECT 1 FROM account WHERE alias_look = ?1 AND id <> ?2 AND NOT EXISTS "
        "(SELECT 1 FROM account WHERE id = ?2 AND alias = ?3) LIMIT 1");
    // The parameters are numbered because exceptId is used twice. If the account exceptId already
    // has exactly this alias, the inner query finds it and nothing counts as taken. For a new
    // account, exceptId 0, the look alone decides.
    query.Bind(1, FoldAliasLook(alias)).Bind(2, exceptId).Bind(3, alias);
    return query.Step();
}

void SqliteStorage::StoreAliasLookOn(SqliteDb& db, int64_t accountId, const std::string& alias) {
    // Opens no transaction of its own; its callers hold one, which keeps alias and look in step.
    db.Prepare("UPDATE account SET alias_look = ? WHERE id = ?")
        .BindOptional(1, StoredAliasLook(alias))
        .Bind(2, accountId)
        .Run();
}

void SqliteStorage::FillAliasLooks() {
    // Accounts whose aliases look alike from before keep them: each gets its look, and a new
    // alias like either is refused.
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // The rows are collected first because the loop below sets alias_look, the very column the
    // query filters on. Once every alias has its look, later starts find nothing to do here.
    std::vector<std::pair<int64_t, std::string>> missing;
    auto query = db->Prepare("SELECT id, alias FROM account WHERE alias IS NOT NULL AND alias_look IS NULL");
    while (query.Step()) missing.emplace_back(query.Int(0), query.Text(1));
    for (const auto& [id, alias] : missing) StoreAliasLookOn(*db, id, alias);
    transaction.Commit();
}

// --- web sessions: lifetimes and ends ---------------------------------------------------

void SqliteStorage::ExtendSession(const std::string& idHash, int64_t expiresUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Sets the end to the given time as it is, without comparing it to the old one. An unknown
    // session is no error and changes nothing.
    db->Prepare("UPDATE web_session SET expires_utc = ? WHERE id_hash = ?")
        .Bind(1, expiresUtc)
        .Bind(2, idHash)
        .Run();
    transaction.Commit();
}

int64_t SqliteStorage::DeleteSessionsOfAccount(int64_t accountId, const std::string& keepIdHash) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Ends the account's sessions apart from the one with keepIdHash, for example the one the
    // request came in on.
    db->Prepare("DELETE FROM web_session WHERE account_id = ? AND id_hash <> ?")
        .Bind(1, accountId)
        .Bind(2, keepIdHash)
        .Run();
    int64_t removed = db->Changes();
    transaction.Commit();
    return removed;
}

// --- game quotas ------------------------------------------------------------------------

namespace {

// Counts a game in its window's tally instead of keeping it.
void CountInTally(SqliteDb& db, const Submission& submission, int64_t windowUtc) {
    // The first game of an account in a window creates the row and later ones add to it: logs of
    // 300 and 200 bytes leave games at 2 and log_bytes at 500. The last_ columns describe the
    // newest game only, and of the log just the size and digest are stored.
    db.Prepare(
          "INSERT INTO submission_tally (account_id, window_utc, games, log_bytes, last_tour_id, last_state, "
          "last_reason, last_digest, last_utc) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (account_id, window_utc) DO UPDATE SET games = submission_tally.games + 1, "
          "log_bytes = submission_tally.log_bytes + excluded.log_bytes, last_tour_id = "
          "excluded.last_tour_id, "
          "last_state = excluded.last_state, last_reason = excluded.last_reason, "
          "last_digest = excluded.last_digest, last_utc = excluded.last_utc")
        .Bind(1, submission.accountId)
        .Bind(2, windowUtc)
        .Bind(3, static_cast<int64_t>(submission.log.size()))
        .Bind(4, submission.tourId)
        .Bind(5, submission.state)
        .Bind(6, submission.reason)
        .Bind(7, submission.logDigest)
        .Bind(8, submission.receivedUtc)
        .Run();
}

}  // namespace

GameRecord SqliteStorage::RecordGame(Submission& submission, bool accept, const GameQuota& quota) {
    PendingGame mine;
    mine.submission = &submission;
    mine.accept = accept;
    // A set quota is what makes CommitGames choose InsertGameWithinQuota. The outcome says what
    // became of the game, and submission.id is 0 when no row stands for it.
    mine.quota = &quota;
    CommitInTurn(mine);
    return mine.outcome;
}

// Runs inside CommitGames' transaction, which the process's writers enter one at a time: the
// counts and the log's owner read here cannot change before the game is written.
GameRecord SqliteStorage::InsertGameWithinQuota(SqliteDb& db, Submission& submission, bool accept,
                                                const GameQuota& quota) {
    // Cleared first because several paths below write no submission row, and the final return
    // tells the cases apart by the id.
    submission.id = 0;
    submission.kept = false;
    int64_t windowUtc = QuotaWindowStart(submission.receivedUtc, quota.windowSeconds);
    auto counts = db.Prepare(
        "SELECT count(*), coalesce(sum(state <> 'OK'), 0) FROM submission WHERE account_id = ? AND "
        "received_utc >= ?");
    // Both counts cover the rows stored since the window began. With two OK games and one refused,
    // kept is 3 and refusedKept is 1: refused games use up both allowances.
    counts.Bind(1, submission.accountId).Bind(2, windowUtc);
    counts.Step();
    int64_t kept = counts.Int(0), refusedKept = counts.Int(1);

    // An accepted game goes one of four ways by who owns its log: the same account (a repeat),
    // nobody with the quota full, nobody with room left (the log is claimed), or another account,
    // which makes it a refused game handled further down.
    if (accept) {
        auto owner = db.Prepare("SELECT account_id FROM log_owner WHERE digest = ?");
        owner.Bind(1, submission.logDigest);
        std::optional<int64_t> ownerId;
        if (owner.Step()) ownerId = owner.Int(0);
        if (ownerId && *ownerId == submission.accountId) {
            // A repeat gets no row of its own, so sending a log again and again adds only to the
            // tally.
            CountInTally(db, submission, windowUtc);
            // The game sent again when its reply was lost gets that reply once more.
            auto first = db.Prepare(
                "SELECT id, kept FROM submission WHERE account_id = ? AND log_digest = ? AND tour_id = ? "
                "AND score = ? AND time_s = ? AND state = 'OK' ORDER BY id LIMIT 1");
            first.Bind(1, submission.accountId)
                .Bind(2, submission.logDigest)
                .Bind(3, submission.tourId)
                .Bind(4, submission.score)
                .Bind(5, submission.timeSeconds);
            // The account owns the log but has no OK game with this tournament, score and time, so
            // there is no earlier reply to repeat.
            if (!first.Step()) return GameRecord::kResent;
            submission.id = first.Int(0);
            submission.kept = first.Int(1) != 0;
            return GameRecord::kRepeated;
        }
        // No log_owner row is written in this case, so the log stays unclaimed and can still be
        // accepted in a later window.
        if (!ownerId && kept >= quota.gamesKept) {
            // State and reason are set before CountInTally, which stores them as the window's
            // latest.
            submission.state = kOverQuotaState;
            submission.reason = kOverQuotaReason;
            CountInTally(db, submission, windowUtc);
            return GameRecord::kOverQuota;
        }
        if (!ownerId) {
            // The claim and the game share the savepoint from CommitGames, so if InsertGame
            // throws, the claim is undone as well.
            db.Prepare("INSERT INTO log_owner (digest, account_id, claimed_utc) VALUES (?, ?, ?)")
                .Bind(1, submission.logDigest)
                .Bind(2, submission.accountId)
                .Bind(3, submission.receivedUtc)
                .Run();
            InsertGame(db, submission, true);
            return GameRecord::kKept;
        }
        // The log belongs to another account. The state must be changed before the row is written
        // below, because refusedKept and PruneRefused recognise refused games by it.
        submission.state = kLogTakenState;
        submission.reason = kLogTakenReason;
    }
    // The other accepted cases have returned by now, so accept still being true means that the log
    // was taken.
    bool logTaken = accept;
    // A refused game needs room under both limits. With gamesKept 100 and refusedKept 10, the
    // eleventh refused game of a window is only counted, even if just 20 games are stored.
    if (kept < quota.gamesKept && refusedKept < quota.refusedKept) {
        // Passing false keeps the game out of best_game; it is stored only as a submission.
        InsertGame(db, submission, false);
    } else {
        CountInTally(db, submission, windowUtc);
    }
    if (logTaken) return GameRecord::kLogTaken;
    // InsertGame has set the id if a row was written; otherwise it is still the 0 from the start.
    return submission.id != 0 ? GameRecord::kKept : GameRecord::kCounted;
}

std::vector<SubmissionTally> SqliteStorage::ListSubmissionTallies(int limit) {
    Lease db(m_pool);
    static const std::string kSql = SqlText(kTallySelect, "ORDER BY window_utc DESC, account_id LIMIT ?");
    auto query = db->Prepare(kSql.c_str());
    query.Bind(1, int64_t{limit});
    std::vector<SubmissionTally> tallies;
    while (query.Step()) tallies.push_back(ReadTally(query));
    return tallies;
}

int64_t SqliteStorage::PruneRefused(int64_t beforeUtc) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // OK games are not touched, whatever their age.
    db->Prepare("DELETE FROM submission WHERE state <> 'OK' AND received_utc < ?").Bind(1, beforeUtc).Run();
    int64_t removed = db->Changes();
    // A tally goes by the start of its window, so one that began before beforeUtc is removed even
    // if the window reaches past it. The result adds both kinds of rows.
    db->Prepare("DELETE FROM submission_tally WHERE window_utc < ?").Bind(1, beforeUtc).Run();
    removed += db->Changes();
    transaction.Commit();
    return removed;
}

// --- server secrets ---------------------------------------------------------------------

std::string SqliteStorage::ServerSecret(const std::string& name, const std::string& candidate) {
    Lease db(m_pool);
    SqliteTransaction transaction(*db, m_writeMutex);
    // The first candidate stored under a name wins and later ones are ignored, so every process
    // using this database ends up with the same secret.
    db->Prepare("INSERT OR IGNORE INTO server_secret (name, value) VALUES (?, ?)")
        .Bind(1, name)
        .Bind(2, candidate)
        .Run();
    // Reads back what is stored, which is the candidate only if this call was the first; the
    // caller must use the result and not its own candidate.
    auto query = db->Prepare("SELECT value FROM server_secret WHERE name = ?");
    query.Bind(1, name);
    query.Step();
    std::string secret = query.Text(0);
    transaction.Commit();
    return secret;
}

int SqliteStorage::SchemaVersion() {
    Lease db(m_pool);
    return ReadSqliteSchemaVersion(*db);
}

bool SqliteStorage::Ready(int64_t) {
    // Ready means that a connection can be had and the schema version read. A StorageError on the
    // way counts as not ready; other exceptions pass through.
    try {
        Lease db(m_pool);
        // Version 0 is that of a database not yet migrated.
        return ReadSqliteSchemaVersion(*db) > 0;
    } catch (const StorageError&) {
        return false;
    }
}
