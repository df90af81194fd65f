// StorageRecords: what the two engines share about the rows they read and write: the column
// lists, one reader per record, and the values of a stored game and of an alias.
//
// Provides: the SELECT heads (kAccountSelect, ...), whose columns the Read* functions read in
// order; the values of a new submission row in the order of kSubmissionInsertColumns; the
// stored forms of an alias (null when there is none). A new field of a record changes its
// column list and its reader here, and nothing in the engines.
// Leaves out: the SQL dialects (parameter marks, upserts, locks), which stay in the engines.
// Depends on: Storage.h (the records), StorageRow.h, NameFold.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/storage/Storage.h"
#include "server/storage/StorageRow.h"

// The SELECT heads; each ends with its table (and a join where it needs one), so a caller adds
// " WHERE ..." and " ORDER BY ...".
extern const char* const kAccountSelect;
extern const char* const kTournamentColumns;  // also what a DELETE ... RETURNING gives
extern const char* const kTournamentSelect;
extern const char* const kSeriesSelect;
extern const char* const kSubmissionSelect;
extern const char* const kSessionSelect;
extern const char* const kTallySelect;
// A table entry's columns (ReadEntry), of best_game b joined to account a.
extern const char* const kEntryColumns;
extern const char* const kEntryFrom;

// A statement from a head and the rest ("WHERE id = ?"), a space between; built once per
// statement (a function-local static), since the engines cache their statements by text.
std::string SqlText(const char* head, const char* rest);

Account ReadAccount(const StorageRow& row);
Tournament ReadTournament(const StorageRow& row);
Series ReadSeries(const StorageRow& row);
// The entry's six columns start at `first` (a caller may read a column before them).
TableEntry ReadEntry(const StorageRow& row, int first);
Submission ReadSubmission(const StorageRow& row);
WebSession ReadSession(const StorageRow& row);
SubmissionTally ReadTally(const StorageRow& row);

// How an engine marks the parameters of a statement: "?" (SQLite) or "$1, $2, ..." (PostgreSQL).
enum class SqlDialect { kSqlite, kPostgres };
// "INSERT INTO table (columns) VALUES (" and `count` parameter marks, the first numbered 1, and ")".
std::string InsertSql(const char* table, const char* columns, int count, SqlDialect dialect);

// A player's best games with their tournaments (ReadPlayerGame), newest first: parameter 1 the
// account, 2 and 3 the start and id of the tournament they come after, 4 the limit.
std::string PlayerGamesSql(SqlDialect dialect);
// The tournament's columns, then the entry's.
PlayerGame ReadPlayerGame(const StorageRow& row);

// Which side of a key a table read takes (Storage::TopGamesAfter, TopGamesBefore).
enum class TableSide { kAfter, kBefore };
// The table's entries on one side of a key: parameter 1 the tournament, 2 to 5 the key in
// TableKey's order, 6 the limit; kBefore gives them nearest first (reversed by the caller).
std::string TableFromKeySql(TableSide side, SqlDialect dialect);

// The columns of a new submission row, in the order ForEachSubmissionValue gives their values.
extern const char* const kSubmissionInsertColumns;
constexpr int kSubmissionInsertCount = 11;

// Gives `sink` the values of a new submission row, one call each (int64_t or const
// std::string&), in the order of kSubmissionInsertColumns; not yet kept.
template <class Sink>
void ForEachSubmissionValue(const Submission& submission, Sink&& sink) {
    sink(submission.tourId);
    sink(submission.accountId);
    sink(submission.accountName);
    sink(submission.score);
    sink(submission.timeSeconds);
    sink(submission.log);
    sink(submission.receivedUtc);
    sink(submission.state);
    sink(submission.reason);
    sink(int64_t{0});
    sink(submission.logDigest);
}

// The stored alias, its unique key (FoldName) and its look (FoldAliasLook): null when the
// account has no alias.
std::optional<std::string> StoredAlias(const std::string& alias);
std::optional<std::string> StoredAliasKey(const std::string& alias);
std::optional<std::string> StoredAliasLook(const std::string& alias);

// The start of the quota window that `utc` falls in.
int64_t QuotaWindowStart(int64_t utc, int64_t windowSeconds);
