// PostgresReplayLink: the pool, numbered placeholders and retried transactions.
#include "server/verify/PostgresReplayLink.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "server/storage/PostgresDb.h"

namespace {

// Runs the replay store's SQL over a bounded set of connections that callers borrow and return. A
// lone statement borrows one for its own length; a transaction borrows one for its whole body and
// notes it in a thread-local, which is how the statements issued by the body find their way to it.
// Both paths end in the same step, which numbers the placeholders, binds the values and turns the
// result into text rows. The count of open connections and the idle list change only under the
// mutex, and a returned or failed connection wakes one waiter.
constexpr int kMaxAttempts = 5;

// The connection of the transaction this thread runs, and whose link it belongs to.
struct RunningTransaction {
    const PostgresReplayLink* link = nullptr;
    PostgresDb* db = nullptr;
};
thread_local RunningTransaction t_running;

// "?" placeholders as PostgreSQL's "$1", "$2", ... (the statements hold no "?" in literals).
std::string Numbered(const char* sql) {
    std::string out;
    int next = 1;
    for (const char* at = sql; *at; ++at) {
        if (*at == '?') {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += *at;
        }
    }
    return out;
}

// The numbered form of each statement, made once (the statements are constants).
const std::string& NumberedOnce(const char* sql) {
    // The key is the pointer, not the text, so a caller must pass a constant that lives on
    // unchanged; a reused buffer would get the numbering of its earlier text. References into a
    // std::map stay valid when others are inserted, so the result may be used after the lock is
    // released.
    static std::mutex mutex;
    static std::map<const char*, std::string> numbered;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = numbered.find(sql);
    if (found == numbered.end()) found = numbered.emplace(sql, Numbered(sql)).first;
    return found->second;
}

}  // namespace

PostgresReplayLink::PostgresReplayLink(std::string uri, const DbSettings& settings)
    : m_uri(std::move(uri)), m_settings(settings) {
    // Opening one connection here makes a bad address fail in the constructor instead of at the
    // first statement.
    GiveBack(Take());
}

PostgresReplayLink::~PostgresReplayLink() = default;

std::unique_ptr<PostgresDb> PostgresReplayLink::Take() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A poolMax of 0 still allows one connection, since otherwise every Take would wait until
        // it failed.
        size_t most = std::max<size_t>(1, m_settings.poolMax);
        bool free = m_freed.wait_for(
            lock, std::chrono::seconds(std::max<int64_t>(1, m_settings.statementTimeoutSeconds)),
            [&] { return !m_idle.empty() || m_open < most; });
        if (!free) throw StorageError("STORAGE: the replay store's database connections stayed busy");
        if (!m_idle.empty()) {
            std::unique_ptr<PostgresDb> db = std::move(m_idle.back());
            m_idle.pop_back();
            return db;
        }
        // The place is counted before connecting, so the slow connect runs without the lock and
        // other threads still cannot pass the limit.
        ++m_open;
    }
    try {
        return std::make_unique<PostgresDb>(m_uri, m_settings);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A failed connect gives its place back; without this, each failure would shrink the
            // pool for good.
            --m_open;
        }
        m_freed.notify_one();
        throw;
    }
}

void PostgresReplayLink::GiveBack(std::unique_ptr<PostgresDb> db) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (db && db->Reusable()) {
            m_idle.push_back(std::move(db));
        } else {
            --m_open;
        }
    }
    // Both branches let a waiter go on: one leaves an idle connection, the other leaves room for a
    // new one.
    m_freed.notify_one();
}

void PostgresReplayLink::InTransaction(const std::function<void()>& body) {
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<PostgresDb> db = Take();
        // The body must not call InTransaction again: the inner call would take a second
        // connection and clear this mark when it ends.
        t_running = {this, db.get()};
        try {
            db->Run("BEGIN ISOLATION LEVEL READ COMMITTED");
            body();
            db->Run("COMMIT");
            t_running = {};
            GiveBack(std::move(db));
            return;
        } catch (const PostgresError& error) {
            // The mark goes before the connection does, or a later statement on this thread could
            // run on a connection that another thread has taken.
            t_running = {};
            db->RollbackQuietly();
            GiveBack(std::move(db));
            // Waits of 10, 20, 30 and 40 ms come between the five attempts, and the fifth error is
            // thrown. The connection is already back in the pool during the wait.
            if (!error.Retryable() || attempt >= kMaxAttempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        } catch (...) {
            t_running = {};
            db->RollbackQuietly();
            GiveBack(std::move(db));
            throw;
        }
    }
}

std::vector<SqlRow> PostgresReplayLink::Run(const char* sql, std::initializer_list<SqlParam> params) {
    // Comparing the link keeps a transaction of another link on this thread from catching this
    // one's statements.
    if (t_running.link == this) return RunOn(*t_running.db, sql, params);
    std::unique_ptr<PostgresDb> db = Take();
    try {
        std::vector<SqlRow> rows = RunOn(*db, sql, params);
        GiveBack(std::move(db));
        return rows;
    } catch (...) {
        GiveBack(std::move(db));
        throw;
    }
}

std::vector<SqlRow> PostgresReplayLink::RunOn(PostgresDb& db, const char* sql,
                                              std::initializer_list<SqlParam> params) {
    std::vector<PgValue> values;
    values.reserve(params.size());
    for (const SqlParam& param : params) {
        values.push_back(param.IsText() ? PgValue(param.Text()) : PgValue(param.Number()));
    }
    PgResult result = db.Run(NumberedOnce(sql).c_str(), values);
    std::vector<SqlRow> rows;
    rows.reserve(static_cast<size_t>(result.Rows()));
    for (int row = 0; row < result.Rows(); ++row) {
        SqlRow texts;
        for (int column = 0; column < result.Columns(); ++column) texts.push_back(result.Text(row, column));
        rows.push_back(std::move(texts));
    }
    return rows;
}
