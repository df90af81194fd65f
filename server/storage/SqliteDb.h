// SqliteDb: a thin RAII layer over one SQLite connection and its prepared statements.
//
// Statements are prepared once per connection and cached by their SQL text; values are always
// bound, never put into the text. Errors throw StorageError with SQLite's message.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage/StorageRow.h"

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement;

class SqliteDb {
public:
    // Opens (creating when needed) the database file with WAL, synchronous=FULL, foreign keys
    // and a busy timeout.
    explicit SqliteDb(const std::string& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Runs SQL without parameters or results (schema, pragmas, BEGIN/COMMIT).
    void Exec(const char* sql);
    // The cached prepared statement for this SQL, reset and with its bindings cleared.
    SqliteStatement Prepare(const char* sql);
    int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
};

// One use of a cached statement: bind, step, read columns (the row it stands on is a
// StorageRow). Resets the statement when done.
class SqliteStatement : public StorageRow {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    ~SqliteStatement() override;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Bind by 1-based position; return *this for chaining.
    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& BindNull(int index);
    // The text, or NULL when there is none.
    SqliteStatement& BindOptional(int index, const std::optional<std::string>& text);
    // Next row: true when a row is there, false when done.
    bool Step();
    // Runs a statement that gives no rows.
    void Run();
    int64_t Int(int column) const override;
    std::string Text(int column) const override;
    bool IsNull(int column) const override;
    // How many columns the statement's rows have.
    int Columns() const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

// A read transaction (BEGIN): the statements inside it read one snapshot and take the file's
// read locks once; ended on destruction.
class SqliteReadTransaction {
public:
    explicit SqliteReadTransaction(SqliteDb& db);
    ~SqliteReadTransaction();
    SqliteReadTransaction(const SqliteReadTransaction&) = delete;
    SqliteReadTransaction& operator=(const SqliteReadTransaction&) = delete;

private:
    SqliteDb& m_db;
};

// A write transaction (BEGIN IMMEDIATE); rolled back unless Commit is called.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    // The same, holding `writers` from before BEGIN until after the commit or rollback: the
    // writers of one process queue on it in turn instead of polling SQLite's write lock in the
    // busy handler's growing sleeps (other processes still meet the busy timeout).
    SqliteTransaction(SqliteDb& db, std::mutex& writers);
    ~SqliteTransaction();
    void Commit();

private:
    std::unique_lock<std::mutex> m_writers;  // released last, after the transaction's end
    SqliteDb& m_db;
    bool m_done = false;
};
