// SqliteStorage: the Storage operations as prepared SQLite statements.
#include "server/storage/SqliteStorage.h"

#include <sqlite3.h>

#include <exception>

#include "server/storage/NameFold.h"
#include "server/storage/SqliteDb.h"
#include "server/storage/SqliteSchema.h"

namespace {

// Idle connections kept for reuse; more may be open while many callers are busy.
constexpr size_t kPoolKeep = 16;

// The columns ReadAccount reads, in its order.
const char* const kAccountSelect =
    "SELECT id, name, coalesce(alias, ''), password_hash, admin_locked, created_utc FROM account";

Account ReadAccount(const SqliteStatement& row) {
    Account account;
    account.id = row.Int(0);
    account.name = row.Text(1);
    account.alias = row.Text(2);
    account.passwordHash = row.Text(3);
    account.adminLocked = row.Int(4) != 0;
    account.createdUtc = row.Int(5);
    return account;
}

Tournament ReadTournament(const SqliteStatement& row) {
    Tournament tournament;
    tournament.id = row.Int(0);
    tournament.title = row.Text(1);
    tournament.startUtc = row.Int(2);
    tournament.endUtc = row.Int(3);
    tournament.seed = static_cast<uint32_t>(row.Int(4));
    tournament.seriesId = row.IsNull(5) ? 0 : row.Int(5);
    return tournament;
}

TableEntry ReadEntry(const SqliteStatement& row, int first) {
    TableEntry entry;
    entry.accountId = row.Int(first);
    entry.alias = row.Text(first + 1);
    entry.score = row.Int(first + 2);
    entry.timeSeconds = row.Int(first + 3);
    entry.receivedUtc = row.Int(first + 4);
    return entry;
}

Submission ReadSubmission(const SqliteStatement& row) {
    Submission submission;
    submission.id = row.Int(0);
    submission.tourId = row.Int(1);
    submission.accountId = row.Int(2);
    submission.accountName = row.Text(3);
    submission.score = row.Int(4);
    submission.timeSeconds = row.Int(5);
    submission.log = row.Text(6);
    submission.receivedUtc = row.Int(7);
    submission.state = row.Text(8);
    submission.reason = row.Text(9);
    submission.kept = row.Int(10) != 0;
    return submission;
}

bool IsConstraint(const StorageError&, SqliteDb& db) {
    return (sqlite3_extended_errcode(db.Handle()) & 0xff) == SQLITE_CONSTRAINT;
}

// Which unique key a failed insert or update hit, from the message SQLite gives.
bool HitAlias(const StorageError& error) {
    return std::string(error.what()).find("alias_key") != std::string::npos;
}

void BindAliasKey(SqliteStatement& statement, int index, const std::string& alias) {
    if (alias.empty()) {
        statement.BindNull(index);
    } else {
        statement.Bind(index, FoldName(alias));
    }
}

void BindAlias(SqliteStatement& statement, int index, const std::string& alias) {
    if (alias.empty()) {
        statement.BindNull(index);
    } else {
        statement.Bind(index, alias);
    }
}

}  // namespace

SqliteStorage::Lease::Lease(SqliteStorage& owner) : m_owner(owner) {
    {
        std::lock_guard<std::mutex> lock(owner.m_poolMutex);
        if (!owner.m_pool.empty()) {
            m_db = std::move(owner.m_pool.back());
            owner.m_pool.pop_back();
        }
    }
    if (!m_db) m_db = std::make_unique<SqliteDb>(owner.m_path);
}

SqliteStorage::Lease::~Lease() {
    std::lock_guard<std::mutex> lock(m_owner.m_poolMutex);
    if (m_owner.m_pool.size() < kPoolKeep) m_owner.m_pool.push_back(std::move(m_db));
}

SqliteStorage::SqliteStorage(const std::string& path) : m_path(path) {
    Lease db(*this);
    MigrateSqlite(*db);
}

SqliteStorage::~SqliteStorage() = default;

// --- accounts ---------------------------------------------------------------------------

CreateResult SqliteStorage::CreateAccount(const Account& account, int64_t* id) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    auto insert = db->Prepare(
        "INSERT INTO account (name, name_key, alias, alias_key, password_hash, admin_locked, created_utc) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, account.name).Bind(2, FoldName(account.name));
    BindAlias(insert, 3, account.alias);
    BindAliasKey(insert, 4, account.alias);
    insert.Bind(5, account.passwordHash).Bind(6, int64_t{account.adminLocked}).Bind(7, account.createdUtc);
    try {
        insert.Run();
    } catch (const StorageError& error) {
        if (!IsConstraint(error, *db)) throw;
        return HitAlias(error) ? CreateResult::kAliasTaken : CreateResult::kNameTaken;
    }
    if (id) *id = db->LastInsertId();
    transaction.Commit();
    return CreateResult::kCreated;
}

std::optional<Account> SqliteStorage::FindAccountByName(const std::string& name) {
    return FindAccount("name_key = ?", FoldName(name), 0);
}

std::optional<Account> SqliteStorage::FindAccountById(int64_t id) {
    return FindAccount("id = ?", {}, id);
}

std::optional<Account> SqliteStorage::FindAccountByAlias(const std::string& alias) {
    if (alias.empty()) return std::nullopt;
    return FindAccount("alias_key = ?", FoldName(alias), 0);
}

std::optional<Account> SqliteStorage::FindAccount(const char* where, const std::string& key, int64_t id) {
    Lease db(*this);
    return FindAccountOn(*db, where, key, id);
}

std::optional<Account> SqliteStorage::FindAccountOn(SqliteDb& db, const char* where, const std::string& key,
                                                    int64_t id) {
    // One statement text per condition, so each is prepared once and cached.
    std::string sql = std::string(kAccountSelect) + " WHERE " + where;
    auto query = db.Prepare(sql.c_str());
    if (key.empty()) {
        query.Bind(1, id);
    } else {
        query.Bind(1, key);
    }
    if (!query.Step()) return std::nullopt;
    return ReadAccount(query);
}

UpdateResult SqliteStorage::SetAlias(int64_t accountId, const std::string& alias) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    auto update = db->Prepare("UPDATE account SET alias = ?, alias_key = ? WHERE id = ?");
    BindAlias(update, 1, alias);
    BindAliasKey(update, 2, alias);
    update.Bind(3, accountId);
    try {
        update.Run();
    } catch (const StorageError& error) {
        if (!IsConstraint(error, *db)) throw;
        return UpdateResult::kAliasTaken;
    }
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

UpdateResult SqliteStorage::SetPasswordHash(int64_t accountId, const std::string& hash) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("UPDATE account SET password_hash = ? WHERE id = ?").Bind(1, hash).Bind(2, accountId).Run();
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

UpdateResult SqliteStorage::SetAdminLocked(int64_t accountId, bool locked) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("UPDATE account SET admin_locked = ? WHERE id = ?")
        .Bind(1, int64_t{locked})
        .Bind(2, accountId)
        .Run();
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

std::vector<Account> SqliteStorage::ListAccounts() {
    Lease db(*this);
    auto query = db->Prepare((std::string(kAccountSelect) + " ORDER BY name_key").c_str());
    std::vector<Account> accounts;
    while (query.Step()) accounts.push_back(ReadAccount(query));
    return accounts;
}

UpdateResult SqliteStorage::DeleteAccount(int64_t accountId) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM best_game WHERE account_id = ?").Bind(1, accountId).Run();
    db->Prepare("DELETE FROM web_session WHERE account_id = ?").Bind(1, accountId).Run();
    db->Prepare("DELETE FROM account WHERE id = ?").Bind(1, accountId).Run();
    if (db->Changes() == 0) return UpdateResult::kNotFound;
    transaction.Commit();
    return UpdateResult::kUpdated;
}

// --- login failures and lockouts --------------------------------------------------------

int64_t SqliteStorage::RecordLoginFailure(const std::string& key, int64_t nowUtc, int64_t windowSeconds,
                                          int threshold, int64_t lockSeconds) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    // Failures that fell out of every key's window are of no use any more.
    db->Prepare("DELETE FROM login_failure WHERE at_utc <= ?").Bind(1, nowUtc - windowSeconds).Run();
    db->Prepare("INSERT INTO login_failure (key, at_utc) VALUES (?, ?)").Bind(1, key).Bind(2, nowUtc).Run();
    auto count = db->Prepare("SELECT count(*) FROM login_failure WHERE key = ? AND at_utc > ?");
    count.Bind(1, key).Bind(2, nowUtc - windowSeconds);
    count.Step();
    int64_t failures = count.Int(0);
    int64_t lockedUntil = 0;
    if (failures >= threshold) {
        lockedUntil = nowUtc + lockSeconds;
        db->Prepare(
              "INSERT INTO login_lock (key, until_utc) VALUES (?, ?) "
              "ON CONFLICT (key) DO UPDATE SET until_utc = max(until_utc, excluded.until_utc)")
            .Bind(1, key)
            .Bind(2, lockedUntil)
            .Run();
        db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    }
    db->Prepare("DELETE FROM login_lock WHERE until_utc <= ?").Bind(1, nowUtc).Run();
    transaction.Commit();
    return lockedUntil;
}

int64_t SqliteStorage::LockedUntil(const std::string& key, int64_t nowUtc) {
    Lease db(*this);
    auto query = db->Prepare("SELECT until_utc FROM login_lock WHERE key = ? AND until_utc > ?");
    query.Bind(1, key).Bind(2, nowUtc);
    return query.Step() ? query.Int(0) : 0;
}

void SqliteStorage::ClearLoginFailures(const std::string& key) {
    Lease db(*this);
    // Reading first keeps the common case (nothing to clear) free of a write transaction.
    {
        auto any = db->Prepare("SELECT 1 FROM login_failure WHERE key = ? LIMIT 1");
        any.Bind(1, key);
        if (!any.Step()) return;
    }
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    transaction.Commit();
}

Storage::LoginView SqliteStorage::ReadLogin(const std::string& name, const std::string& key, int64_t nowUtc) {
    Lease db(*this);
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
    if (view.lockedUntil > 0) return view;
    view.account = FindAccountOn(*db, "name_key = ?", FoldName(name), 0);
    auto failures = db->Prepare("SELECT 1 FROM login_failure WHERE key = ? LIMIT 1");
    failures.Bind(1, key);
    view.failuresCounted = failures.Step();
    return view;
}

void SqliteStorage::ClearLockout(const std::string& key) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM login_failure WHERE key = ?").Bind(1, key).Run();
    db->Prepare("DELETE FROM login_lock WHERE key = ?").Bind(1, key).Run();
    transaction.Commit();
}

// --- tournaments and series -------------------------------------------------------------

int64_t SqliteStorage::CreateTournament(const Tournament& tournament) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare(
          "INSERT INTO tournament (title, start_utc, end_utc, seed, series_id) VALUES (?, ?, ?, ?, NULL)")
        .Bind(1, tournament.title)
        .Bind(2, tournament.startUtc)
        .Bind(3, tournament.endUtc)
        .Bind(4, int64_t{tournament.seed})
        .Run();
    int64_t id = db->LastInsertId();
    transaction.Commit();
    return id;
}

int64_t SqliteStorage::CreateSeries(const Series& series, int64_t firstStartUtc, uint32_t firstSeed,
                                    int64_t* seriesId) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("INSERT INTO series (title, duration_s, period_s, active) VALUES (?, ?, ?, 1)")
        .Bind(1, series.title)
        .Bind(2, series.durationSeconds)
        .Bind(3, series.periodSeconds)
        .Run();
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
    if (seriesId) *seriesId = newSeries;
    return id;
}

std::optional<Tournament> SqliteStorage::FindTournament(int64_t id) {
    Lease db(*this);
    auto query =
        db->Prepare("SELECT id, title, start_utc, end_utc, seed, series_id FROM tournament WHERE id = ?");
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return ReadTournament(query);
}

std::optional<Series> SqliteStorage::FindSeries(int64_t id) {
    Lease db(*this);
    auto query = db->Prepare("SELECT id, title, duration_s, period_s, active FROM series WHERE id = ?");
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    Series series;
    series.id = query.Int(0);
    series.title = query.Text(1);
    series.durationSeconds = query.Int(2);
    series.periodSeconds = query.Int(3);
    series.active = query.Int(4) != 0;
    return series;
}

std::vector<Tournament> SqliteStorage::ListTournaments(int64_t fromUtc, int64_t toUtc) {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT id, title, start_utc, end_utc, seed, series_id FROM tournament "
        "WHERE end_utc > ? AND start_utc <= ? ORDER BY start_utc, id");
    query.Bind(1, fromUtc).Bind(2, toUtc);
    std::vector<Tournament> tournaments;
    while (query.Step()) tournaments.push_back(ReadTournament(query));
    return tournaments;
}

std::vector<Tournament> SqliteStorage::ListAllTournaments() {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT id, title, start_utc, end_utc, seed, series_id FROM tournament ORDER BY start_utc, id");
    std::vector<Tournament> tournaments;
    while (query.Step()) tournaments.push_back(ReadTournament(query));
    return tournaments;
}

int SqliteStorage::AdvanceSeries(int64_t nowUtc, int64_t horizonUtc,
                                 const std::function<uint32_t()>& newSeed) {
    Lease db(*this);
    // The series that need a new tournament, with the start of their latest one.
    const char* const due =
        "SELECT s.id, s.title, s.duration_s, s.period_s, max(t.start_utc) FROM series s "
        "JOIN tournament t ON t.series_id = s.id WHERE s.active = 1 GROUP BY s.id "
        "HAVING max(t.start_utc) <= ? AND max(t.start_utc) + s.period_s <= ?";
    {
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
        if (series.period <= 0) continue;
        int64_t latest = series.latest;
        while (latest <= nowUtc && latest + series.period <= horizonUtc) {
            int64_t start = latest + series.period;
            // Tournaments that would already be over (the server was down) are skipped.
            if (start + series.duration <= nowUtc) {
                start += ((nowUtc - series.duration - start) / series.period + 1) * series.period;
                if (start > horizonUtc) break;
            }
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
            added += db->Changes();
        }
    }
    transaction.Commit();
    return added;
}

bool SqliteStorage::EndTournament(int64_t id, int64_t nowUtc) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    auto query = db->Prepare("SELECT series_id FROM tournament WHERE id = ?");
    query.Bind(1, id);
    if (!query.Step()) return false;
    int64_t seriesId = query.IsNull(0) ? 0 : query.Int(0);
    db->Prepare("UPDATE tournament SET end_utc = ? WHERE id = ? AND end_utc > ?")
        .Bind(1, nowUtc)
        .Bind(2, id)
        .Bind(3, nowUtc)
        .Run();
    if (seriesId != 0) {
        db->Prepare("UPDATE series SET active = 0 WHERE id = ?").Bind(1, seriesId).Run();
        db->Prepare(
              "DELETE FROM tournament WHERE series_id = ? AND id <> ? AND start_utc > ? "
              "AND NOT EXISTS (SELECT 1 FROM best_game b WHERE b.tour_id = tournament.id)")
            .Bind(1, seriesId)
            .Bind(2, id)
            .Bind(3, nowUtc)
            .Run();
    }
    transaction.Commit();
    return true;
}

// --- games ------------------------------------------------------------------------------

// Games that arrive while another is being committed wait and are then committed together in
// one transaction (one WAL write and fsync for all of them), each in a savepoint of its own, so
// that every game is still kept whole or not at all and one that fails takes no other with it.
// The thread that finds no commit running commits what is waiting; the others wait for it.
struct SqliteStorage::PendingGame {
    Submission* submission;
    bool accept;
    int64_t id = 0;
    std::exception_ptr failure;
    bool done = false;
};

int64_t SqliteStorage::RecordSubmission(Submission& submission, bool accept) {
    PendingGame mine{.submission = &submission, .accept = accept, .failure = nullptr};
    std::unique_lock<std::mutex> lock(m_gamesMutex);
    m_gamesWaiting.push_back(&mine);
    while (!mine.done) {
        if (m_gamesCommitting) {
            m_gamesCommitted.wait(lock);
            continue;
        }
        m_gamesCommitting = true;
        std::vector<PendingGame*> batch;
        batch.swap(m_gamesWaiting);
        lock.unlock();
        CommitGames(batch);
        lock.lock();
        for (PendingGame* game : batch) game->done = true;
        m_gamesCommitting = false;
        m_gamesCommitted.notify_all();
    }
    if (mine.failure) std::rethrow_exception(mine.failure);
    return mine.id;
}

void SqliteStorage::CommitGames(const std::vector<PendingGame*>& batch) {
    try {
        Lease db(*this);
        SqliteTransaction transaction(*db, m_writeMutex);
        for (PendingGame* game : batch) {
            db->Exec("SAVEPOINT game");
            try {
                game->id = InsertGame(*db, *game->submission, game->accept);
                db->Exec("RELEASE game");
            } catch (...) {
                game->failure = std::current_exception();
                db->Exec("ROLLBACK TO game");
                db->Exec("RELEASE game");
            }
        }
        transaction.Commit();
    } catch (...) {
        // Nothing of the batch was kept.
        for (PendingGame* game : batch) {
            if (!game->failure) game->failure = std::current_exception();
        }
    }
}

int64_t SqliteStorage::InsertGame(SqliteDb& db, Submission& submission, bool accept) {
    db.Prepare(
          "INSERT INTO submission (tour_id, account_id, account_name, score, time_s, log, received_utc, "
          "state, "
          "reason, kept) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)")
        .Bind(1, submission.tourId)
        .Bind(2, submission.accountId)
        .Bind(3, submission.accountName)
        .Bind(4, submission.score)
        .Bind(5, submission.timeSeconds)
        .Bind(6, submission.log)
        .Bind(7, submission.receivedUtc)
        .Bind(8, submission.state)
        .Bind(9, submission.reason)
        .Run();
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
        submission.kept = db.Changes() > 0;
        if (submission.kept) db.Prepare("UPDATE submission SET kept = 1 WHERE id = ?").Bind(1, id).Run();
    }
    return id;
}

std::vector<TableEntry> SqliteStorage::TopGames(int64_t tourId, int limit) {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT b.account_id, a.alias, b.score, b.time_s, b.received_utc FROM best_game b "
        "JOIN account a ON a.id = b.account_id WHERE b.tour_id = ? AND a.alias IS NOT NULL "
        "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT ?");
    query.Bind(1, tourId).Bind(2, int64_t{limit});
    std::vector<TableEntry> entries;
    while (query.Step()) entries.push_back(ReadEntry(query, 0));
    return entries;
}

std::optional<TableEntry> SqliteStorage::BestGame(int64_t tourId, int64_t accountId) {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT b.account_id, coalesce(a.alias, ''), b.score, b.time_s, b.received_utc FROM best_game b "
        "JOIN account a ON a.id = b.account_id WHERE b.tour_id = ? AND b.account_id = ?");
    query.Bind(1, tourId).Bind(2, accountId);
    if (!query.Step()) return std::nullopt;
    return ReadEntry(query, 0);
}

std::vector<std::pair<int64_t, TableEntry>> SqliteStorage::GamesOfAccount(int64_t accountId) {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT b.tour_id, b.account_id, coalesce(a.alias, ''), b.score, b.time_s, b.received_utc "
        "FROM best_game b JOIN account a ON a.id = b.account_id JOIN tournament t ON t.id = b.tour_id "
        "WHERE b.account_id = ? ORDER BY t.start_utc DESC, t.id DESC");
    query.Bind(1, accountId);
    std::vector<std::pair<int64_t, TableEntry>> games;
    while (query.Step()) games.emplace_back(query.Int(0), ReadEntry(query, 1));
    return games;
}

int64_t SqliteStorage::CountPlayers(int64_t tourId) {
    Lease db(*this);
    auto query = db->Prepare("SELECT count(*) FROM best_game WHERE tour_id = ?");
    query.Bind(1, tourId);
    query.Step();
    return query.Int(0);
}

std::vector<Submission> SqliteStorage::ListSubmissions(int64_t tourId, int limit) {
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT id, tour_id, account_id, account_name, score, time_s, log, received_utc, state, reason, kept "
        "FROM submission WHERE (? = 0 OR tour_id = ?) ORDER BY id DESC LIMIT ?");
    query.Bind(1, tourId).Bind(2, tourId).Bind(3, int64_t{limit});
    std::vector<Submission> submissions;
    while (query.Step()) submissions.push_back(ReadSubmission(query));
    return submissions;
}

int64_t SqliteStorage::CountSubmissions(int64_t tourId) {
    Lease db(*this);
    auto query = db->Prepare("SELECT count(*) FROM submission WHERE (? = 0 OR tour_id = ?)");
    query.Bind(1, tourId).Bind(2, tourId);
    query.Step();
    return query.Int(0);
}

// --- web sessions -----------------------------------------------------------------------

void SqliteStorage::CreateSession(const WebSession& session) {
    Lease db(*this);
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
    Lease db(*this);
    auto query = db->Prepare(
        "SELECT id_hash, account_id, created_utc, expires_utc FROM web_session WHERE id_hash = ? AND "
        "expires_utc > ?");
    query.Bind(1, idHash).Bind(2, nowUtc);
    if (!query.Step()) return std::nullopt;
    WebSession session;
    session.idHash = query.Text(0);
    session.accountId = query.Int(1);
    session.createdUtc = query.Int(2);
    session.expiresUtc = query.Int(3);
    return session;
}

void SqliteStorage::DeleteSession(const std::string& idHash) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM web_session WHERE id_hash = ?").Bind(1, idHash).Run();
    transaction.Commit();
}

int64_t SqliteStorage::DeleteExpiredSessions(int64_t nowUtc) {
    Lease db(*this);
    SqliteTransaction transaction(*db, m_writeMutex);
    db->Prepare("DELETE FROM web_session WHERE expires_utc <= ?").Bind(1, nowUtc).Run();
    int64_t removed = db->Changes();
    transaction.Commit();
    return removed;
}

int SqliteStorage::SchemaVersion() {
    Lease db(*this);
    return ReadSqliteSchemaVersion(*db);
}
