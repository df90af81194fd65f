// PostgresReplayLink: numbered placeholders, reconnection and retried transactions.
#include "server/verify/PostgresReplayLink.h"

#include <chrono>
#include <thread>

#include "server/storage/PostgresDb.h"

namespace {

constexpr int kMaxAttempts = 5;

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

}  // namespace

PostgresReplayLink::PostgresReplayLink(std::string uri, const DbSettings& settings)
    : m_uri(std::move(uri)), m_settings(settings) {
    Connection();
}

PostgresReplayLink::~PostgresReplayLink() = default;

PostgresDb& PostgresReplayLink::Connection() {
    if (!m_db || (m_depth == 0 && !m_db->Reusable())) m_db = std::make_unique<PostgresDb>(m_uri, m_settings);
    return *m_db;
}

void PostgresReplayLink::InTransaction(const std::function<void()>& body) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int attempt = 1;; ++attempt) {
        PostgresDb& db = Connection();
        ++m_depth;
        try {
            db.Run("BEGIN ISOLATION LEVEL READ COMMITTED");
            body();
            db.Run("COMMIT");
            --m_depth;
            return;
        } catch (const PostgresError& error) {
            db.RollbackQuietly();
            --m_depth;
            if (!error.Retryable() || attempt >= kMaxAttempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        } catch (...) {
            db.RollbackQuietly();
            --m_depth;
            throw;
        }
    }
}

std::vector<SqlRow> PostgresReplayLink::Run(const char* sql, std::initializer_list<SqlParam> params) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_numbered.find(sql);
    if (found == m_numbered.end()) found = m_numbered.emplace(sql, Numbered(sql)).first;
    std::vector<PgValue> values;
    values.reserve(params.size());
    for (const SqlParam& param : params) {
        values.push_back(param.IsText() ? PgValue(param.Text()) : PgValue(param.Number()));
    }
    PostgresDb& db = Connection();
    PgResult result = db.RunValues(found->second.c_str(), values);
    std::vector<SqlRow> rows;
    for (int row = 0; row < result.Rows(); ++row) {
        SqlRow texts;
        for (int column = 0; column < result.Columns(); ++column) texts.push_back(result.Text(row, column));
        rows.push_back(std::move(texts));
    }
    return rows;
}
