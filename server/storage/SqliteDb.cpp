// SqliteDb: connection, cached statements, transactions.
#include "server/storage/SqliteDb.h"

#include <sqlite3.h>

#include "server/storage/Storage.h"

namespace {

// How long a writer waits for another connection's transaction before giving up.
constexpr int kBusyTimeoutMs = 5000;

// SQLite counts every allocation under one process-wide mutex unless told not to; the server
// reads no memory statistics, and with many pool threads that mutex is where reads queue up.
// The setting is only taken before SQLite initialises; a process that opened a database
// earlier keeps the default, which costs only speed.
void ConfigureSqliteOnce() {
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
}

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    throw StorageError(std::string("STORAGE: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path) {
    ConfigureSqliteOnce();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        std::string message = std::string("STORAGE: cannot open ") + path + ": " +
                              (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StorageError(message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    try {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

SqliteDb::~SqliteDb() {
    for (auto& [sql, statement] : m_statements) sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void SqliteDb::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = std::string("STORAGE: ") + (error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw StorageError(message);
    }
}

SqliteStatement SqliteDb::Prepare(const char* sql) {
    auto found = m_statements.find(std::string_view(sql));
    if (found == m_statements.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            Fail(m_db, "prepare");
        }
        found = m_statements.emplace(sql, statement).first;
    }
    return SqliteStatement(m_db, found->second);
}

int64_t SqliteDb::LastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDb::Changes() const {
    return sqlite3_changes(m_db);
}

SqliteStatement::~SqliteStatement() {
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement) {
    other.m_statement = nullptr;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) Fail(m_db, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK) {
        Fail(m_db, "bind");
    }
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK) Fail(m_db, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::BindOptional(int index, const std::optional<std::string>& text) {
    return text ? Bind(index, std::string_view(*text)) : BindNull(index);
}

bool SqliteStatement::Step() {
    int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(m_db, "step");
}

void SqliteStatement::Run() {
    while (Step()) {
    }
}

int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string SqliteStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    int size = sqlite3_column_bytes(m_statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int SqliteStatement::Columns() const {
    return sqlite3_column_count(m_statement);
}

SqliteReadTransaction::SqliteReadTransaction(SqliteDb& db) : m_db(db) {
    m_db.Exec("BEGIN");
}

SqliteReadTransaction::~SqliteReadTransaction() {
    // Nothing was written; if the end fails, SQLite ends the transaction with the next statement's
    // autocommit check, so the connection goes back to the pool usable either way.
    if (sqlite3_exec(m_db.Handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : m_db(db) {
    m_db.Exec("BEGIN IMMEDIATE");
}

SqliteTransaction::SqliteTransaction(SqliteDb& db, std::mutex& writers) : m_writers(writers), m_db(db) {
    m_db.Exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (!m_done) {
        // A failed rollback leaves SQLite to roll back on its own when the statement ends.
        sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteTransaction::Commit() {
    m_db.Exec("COMMIT");
    m_done = true;
}
