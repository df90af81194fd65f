// PostgresDb: a thin RAII layer over one libpq connection and its prepared statements.
//
// Depends on libpq (kept out of this header). Every statement with values is prepared once per
// connection (PQprepare, named by the order of first use) and run with bound text parameters
// (PQexecPrepared); values never enter the SQL text. Only the schema's constant DDL scripts run
// unprepared (ExecScript). Errors throw PostgresError, a StorageError carrying the SQLSTATE, so
// the storage can tell a serialization failure (retried) from a unique violation (a result).
// One connection is used by one thread at a time; the pool in PostgresStorage hands it over.
// Every wait of a connection is bounded (DbSettings): connecting, TCP (keepalives and
// tcp_user_timeout), statements, lock waits and transactions left open.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/DbSettings.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageRow.h"

struct pg_conn;
struct pg_result;

// A failure reported by PostgreSQL or libpq.
class PostgresError : public StorageError {
public:
    PostgresError(const std::string& message, std::string sqlState, std::string constraint)
        : StorageError(message), m_sqlState(std::move(sqlState)), m_constraint(std::move(constraint)) {}
    // The five-character SQLSTATE; empty when the connection itself failed.
    const std::string& SqlState() const { return m_sqlState; }
    // The constraint a violation hit ("account_alias_unique"), when PostgreSQL names one.
    const std::string& Constraint() const { return m_constraint; }
    // A serialization failure or a deadlock: the transaction may be run again.
    bool Retryable() const { return m_sqlState == "40001" || m_sqlState == "40P01"; }
    bool UniqueViolation() const { return m_sqlState == "23505"; }

private:
    std::string m_sqlState;
    std::string m_constraint;
};

// One bound parameter: a text value or SQL NULL.
class PgValue {
public:
    PgValue(int64_t value) : m_text(std::to_string(value)) {}
    PgValue(int value) : m_text(std::to_string(value)) {}
    PgValue(std::string_view text) : m_text(std::string(text)) {}
    PgValue(const std::string& text) : m_text(text) {}
    PgValue(const char* text) : m_text(std::string(text)) {}
    // The text, or NULL when there is none.
    PgValue(const std::optional<std::string>& text) : m_text(text) {}
    static PgValue Null() { return PgValue(); }
    const char* Data() const { return m_text ? m_text->c_str() : nullptr; }
    int Size() const { return m_text ? static_cast<int>(m_text->size()) : 0; }

private:
    PgValue() = default;
    std::optional<std::string> m_text;
};

// The rows of one statement, read as text and converted.
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int Rows() const;
    int Columns() const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int64_t Affected() const;
    int64_t Int(int row, int column) const;
    std::string Text(int row, int column) const;
    bool IsNull(int row, int column) const;

private:
    pg_result* m_result;
};

// One row of a result, for the readers of StorageRecords.
class PgRow final : public StorageRow {
public:
    PgRow(const PgResult& rows, int row) : m_rows(rows), m_row(row) {}
    int64_t Int(int column) const override { return m_rows.Int(m_row, column); }
    std::string Text(int column) const override { return m_rows.Text(m_row, column); }
    bool IsNull(int column) const override { return m_rows.IsNull(m_row, column); }

private:
    const PgResult& m_rows;
    int m_row;
};

// Every row of `rows` read with `read` (a StorageRecords reader).
template <class Read>
auto ReadRows(const PgResult& rows, Read&& read) {
    std::vector<decltype(read(PgRow(rows, 0)))> records;
    records.reserve(static_cast<size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) records.push_back(read(PgRow(rows, row)));
    return records;
}

class PostgresDb {
public:
    // Connects with the URI (postgresql://...). Messages name the database by the URI with its
    // password masked, and any password text is cut out of libpq's own messages. Throws
    // PostgresError when it cannot connect.
    PostgresDb(const std::string& uri, const DbSettings& settings);
    ~PostgresDb();
    PostgresDb(const PostgresDb&) = delete;
    PostgresDb& operator=(const PostgresDb&) = delete;

    // Runs `sql` as this connection's prepared statement with the values bound to $1, $2, ...
    PgResult Run(const char* sql, std::initializer_list<PgValue> values = {});
    PgResult Run(const char* sql, const std::vector<PgValue>& values);
    // Runs a constant script of several statements without values (the schema's DDL).
    void ExecScript(const char* sql);
    // Sets the server-side time-outs of this connection (0: none); done at connect.
    void SetTimeouts(const DbSettings& settings);
    // Ends a failed or open transaction; never throws.
    void RollbackQuietly();
    // False once the connection is lost, or when it is left inside a transaction.
    bool Reusable() const;

    // True when a new connection to the URI answers one statement within timeoutMs: the
    // connection is made and read without blocking, so a server that does not answer costs
    // no more than the bound (a host name is still resolved first, as libpq does).
    static bool Probe(const std::string& uri, int64_t timeoutMs);

private:
    [[noreturn]] void Fail(const char* what, pg_result* result);
    PgResult RunPrepared(const char* sql, const PgValue* values, size_t count);

    pg_conn* m_conn = nullptr;
    std::string m_shown;                                         // the URI, password masked
    std::vector<std::string> m_passwords;                        // cut out of every message
    std::map<std::string, std::string, std::less<>> m_prepared;  // SQL text -> statement name
};
