// SqliteReplayLink: statements and transactions on a connection of the replay store's own.
#include "server/verify/SqliteReplayLink.h"

#include "server/storage/SqliteDb.h"

// Runs the replay store's SQL on a SQLite connection that the link opens and owns. Run and
// InTransaction take the same recursive mutex, so a transaction's body can call Run on its own
// thread while other threads wait for the whole transaction to end.
SqliteReplayLink::SqliteReplayLink(const std::string& path) : m_db(std::make_unique<SqliteDb>(path)) {}

SqliteReplayLink::~SqliteReplayLink() = default;

void SqliteReplayLink::InTransaction(const std::function<void()>& body) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SqliteTransaction transaction(*m_db);
    // An exception from the body leaves before Commit is reached.
    body();
    transaction.Commit();
}

std::vector<SqlRow> SqliteReplayLink::Run(const char* sql, std::initializer_list<SqlParam> params) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    SqliteStatement statement = m_db->Prepare(sql);
    int index = 1;
    for (const SqlParam& param : params) {
        if (param.IsText()) {
            statement.Bind(index++, std::string_view(param.Text()));
        } else {
            statement.Bind(index++, param.Number());
        }
    }
    std::vector<SqlRow> rows;
    while (statement.Step()) {
        SqlRow row;
        for (int column = 0; column < statement.Columns(); ++column) {
            // A NULL column comes back as an empty string, so a caller cannot tell the two apart.
            row.push_back(statement.IsNull(column) ? std::string() : statement.Text(column));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
