// PostgresDb: connection, prepared statements, results.
#include "server/storage/PostgresDb.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "server/storage/PostgresUri.h"

namespace {

// Opens a libpq connection, prepares each statement text on first use, runs it with bound text
// values and hands the successful result to a PgResult, which frees it. Errors of statements and
// scripts go through Fail, which copies what it needs, frees the result and throws with the
// passwords cut out. The map of prepared names describes this connection's session and is valid
// for no other. Probe stands apart: it opens and closes its own connection, touches no member and
// reports only by its return value.
std::string Field(const PGresult* result, int code) {
    const char* value = result ? PQresultErrorField(result, code) : nullptr;
    return value ? value : "";
}

// libpq's messages end with a newline; a message line of ours does not.
std::string Trimmed(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// Waits until the connection's socket is ready for `events` or the deadline passes.
bool WaitSocket(PGconn* conn, short events, std::chrono::steady_clock::time_point deadline) {
    // Computed anew on each call, so all the waits of one Probe share a single deadline.
    int64_t leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // poll takes a negative time-out as "wait for ever", so a passed deadline has to be caught
    // before the call.
    if (leftMs <= 0 || PQsocket(conn) < 0) return false;
    pollfd wait{PQsocket(conn), events, 0};
    // An error or hang-up on the socket also counts as ready; the libpq call that follows then
    // finds the failure.
    return poll(&wait, 1, static_cast<int>(leftMs)) > 0;
}

}  // namespace

PgResult::PgResult(pg_result* result) : m_result(result) {}

PgResult::~PgResult() {
    PQclear(m_result);
}

PgResult::PgResult(PgResult&& other) noexcept : m_result(other.m_result) {
    // Leaves the source with null, which PQclear accepts, so the result is freed once.
    other.m_result = nullptr;
}

int PgResult::Rows() const {
    return PQntuples(m_result);
}

int PgResult::Columns() const {
    return PQnfields(m_result);
}

int64_t PgResult::Affected() const {
    const char* count = PQcmdTuples(m_result);
    // libpq gives the count as text, and an empty string for commands without one, such as BEGIN;
    // those report 0.
    return count && *count ? std::strtoll(count, nullptr, 10) : 0;
}

int64_t PgResult::Int(int row, int column) const {
    // libpq returns an empty string for SQL NULL, so NULL reads as 0 here and as "" in Text;
    // IsNull tells them apart from real values.
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

std::string PgResult::Text(int row, int column) const {
    return std::string(PQgetvalue(m_result, row, column),
                       static_cast<size_t>(PQgetlength(m_result, row, column)));
}

bool PgResult::IsNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

PostgresDb::PostgresDb(const std::string& uri, const DbSettings& settings)
    : m_shown(MaskPostgresPassword(uri)) {
    m_passwords = PostgresPasswordsOf(uri);
    // Keepalives probe an idle connection every third of the TCP bound, three times, so a lost
    // host is noticed within about the bound whether the connection was busy or idle.
    int64_t probe = std::max<int64_t>(1, settings.tcpTimeoutSeconds / 3);
    std::string connect = std::to_string(settings.connectTimeoutSeconds);
    std::string probeText = std::to_string(probe);
    // libpq wants this one in milliseconds and the keepalive times in seconds. A bound of 30 gives
    // 30000 here and a probe every 10 seconds; a bound of 2 would divide to 0, which means the
    // system default, hence the minimum of 1 above.
    std::string tcpMs = std::to_string(settings.tcpTimeoutSeconds * 1000);
    // Defaults first: what the URI itself says wins (expand_dbname reads it in place).
    const char* const keywords[] = {
        "application_name",    "client_encoding",  "connect_timeout",  "keepalives", "keepalives_idle",
        "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname",     nullptr};
    // Matched to the keywords by position. The pointers borrow from the local strings above, which
    // must live until the connect call returns.
    const char* const values[] = {
        "quellorbit-server", "UTF8", connect.c_str(), "1",         probeText.c_str(),
        probeText.c_str(),   "3",    tcpMs.c_str(),   uri.c_str(), nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = CutSecrets("STORAGE: cannot connect to " + m_shown + ": " +
                                             Trimmed(m_conn ? PQerrorMessage(m_conn) : "out of memory"),
                                         m_passwords);
        // PQerrorMessage points into the connection, so the message is built before this frees it.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PostgresError(message, "", "");
    }
    // Notices ("already exists, skipping") are not errors and are not printed.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    ExecScript("SET TIME ZONE 'UTC'");
    SetTimeouts(settings);
}

void PostgresDb::SetTimeouts(const DbSettings& settings) {
    // Bounds every wait on the server side too: a statement, a lock, and a transaction this
    // process left open (the backend ends it, so its locks do not outlive a lost client).
    // All are user settings: the role needs no privilege. (lc_messages is a superuser's
    // setting and is left to the server; nothing here reads a message, only SQLSTATEs.)
    std::string settingsSql =
        "SET statement_timeout = " + std::to_string(settings.statementTimeoutSeconds * 1000) +
        "; SET lock_timeout = " + std::to_string(settings.lockTimeoutSeconds * 1000) +
        "; SET idle_in_transaction_session_timeout = " +
        std::to_string(settings.idleInTransactionSeconds * 1000);
    // PostgreSQL reads these bare numbers as milliseconds, hence the factor 1000 on each setting.
    ExecScript(settingsSql.c_str());
}

PostgresDb::~PostgresDb() {
    PQfinish(m_conn);
}

// Takes over the result, which may be null. SQLSTATE, constraint and text are copied before
// PQclear, since they point into its memory. Without a message in the result, the connection's own
// is used; without an SQLSTATE, Retryable and UniqueViolation are both false.
void PostgresDb::Fail(const char* what, pg_result* result) {
    std::string state = Field(result, PG_DIAG_SQLSTATE);
    std::string constraint = Field(result, PG_DIAG_CONSTRAINT_NAME);
    std::string detail = Trimmed(result ? PQresultErrorMessage(result) : "");
    if (detail.empty()) detail = Trimmed(PQerrorMessage(m_conn));
    PQclear(result);
    throw PostgresError(CutSecrets("STORAGE: " + std::string(what) + ": " + detail, m_passwords), state,
                        constraint);
}

PgResult PostgresDb::Run(const char* sql, std::initializer_list<PgValue> values) {
    return RunPrepared(sql, values.begin(), values.size());
}

PgResult PostgresDb::Run(const char* sql, const std::vector<PgValue>& values) {
    return RunPrepared(sql, values.data(), values.size());
}

PgResult PostgresDb::RunPrepared(const char* sql, const PgValue* values, size_t count) {
    auto found = m_prepared.find(std::string_view(sql));
    if (found == m_prepared.end()) {
        // Entries are never removed, so size plus one is a fresh name: qo1, then qo2. The entry is
        // added only after PQprepare succeeds, so a failed text is prepared again next time. Each
        // different text stays prepared for the life of the connection.
        std::string name = "qo" + std::to_string(m_prepared.size() + 1);
        PGresult* prepared = PQprepare(m_conn, name.c_str(), sql, 0, nullptr);
        if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) Fail("prepare", prepared);
        PQclear(prepared);
        found = m_prepared.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> data;
    std::vector<int> sizes;
    std::vector<int> formats(count, 0);
    data.reserve(count);
    sizes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Borrowed from the caller's values, which must outlive the execution. A null pointer is
        // what sends SQL NULL.
        data.push_back(values[i].Data());
        sizes.push_back(values[i].Size());
    }
    // The last 0 asks for results as text, which Int relies on when it parses digits.
    PGresult* result = PQexecPrepared(m_conn, found->second.c_str(), static_cast<int>(count), data.data(),
                                      sizes.data(), formats.data(), 0);
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail("statement", result);
    return PgResult(result);
}

void PostgresDb::ExecScript(const char* sql) {
    // PQexec accepts several statements in one text, which a prepared statement cannot hold. It
    // stops at the first error and returns the last result, so one status check covers the script.
    PGresult* result = PQexec(m_conn, sql);
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail("script", result);
    PQclear(result);
}

void PostgresDb::RollbackQuietly() {
    if (PQstatus(m_conn) != CONNECTION_OK) return;
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) return;
    // The outcome is ignored: if the rollback fails, Reusable finds the connection lost or still
    // in a transaction.
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

bool PostgresDb::Reusable() const {
    // Sends nothing: this is the state libpq last saw, so a connection cut while idle can pass
    // until its next statement. InTransaction handles that case when BEGIN fails.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

bool PostgresDb::Probe(const std::string& uri, int64_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* const keywords[] = {"application_name", "client_encoding", "dbname", nullptr};
    // Named apart from the pool's connections in pg_stat_activity.
    const char* const values[] = {"quellorbit-server readiness", "UTF8", uri.c_str(), nullptr};
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    if (!conn) return false;
    bool answered = false;
    // libpq asks that a started connection first be treated as waiting to write, before
    // PQconnectPoll is called.
    PostgresPollingStatusType state =
        PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state == PGRES_POLLING_READING || state == PGRES_POLLING_WRITING) {
        if (!WaitSocket(conn, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) break;
        state = PQconnectPoll(conn);
    }
    if (state == PGRES_POLLING_OK && PQsetnonblocking(conn, 1) == 0 && PQsendQuery(conn, "SELECT 1") &&
        PQflush(conn) == 0) {
        for (;;) {
            if (!PQconsumeInput(conn)) break;
            // Until a whole result has arrived PQgetResult would block, so the loop waits on the
            // socket within the deadline instead.
            if (!PQisBusy(conn)) {
                while (PGresult* result = PQgetResult(conn)) {
                    // An error result leaves this false; each result is freed whatever its status.
                    answered = answered || PQresultStatus(result) == PGRES_TUPLES_OK;
                    PQclear(result);
                }
                break;
            }
            if (!WaitSocket(conn, POLLIN, deadline)) break;
        }
    }
    PQfinish(conn);
    return answered;
}
