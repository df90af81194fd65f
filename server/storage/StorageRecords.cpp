// StorageRecords: the column lists and readers both engines use.
#include "server/storage/StorageRecords.h"

#include "server/storage/NameFold.h"

// Holds the SQL text and the row readers that tie table columns to record fields by position
// alone. A column list and its reader must therefore change together, since a swapped pair of the
// same type would be read without an error. The lists turn a null alias into '' and a null series
// into 0, so the readers meet plain values there; the Stored functions turn an empty alias back
// into null for writing. The statement builders write numbered parameters once and render them for
// either dialect.
const char* const kAccountSelect =
    "SELECT id, name, coalesce(alias, ''), password_hash, admin_locked, created_utc FROM account";
const char* const kTournamentColumns = "id, title, start_utc, end_utc, seed, coalesce(series_id, 0)";
const char* const kTournamentSelect =
    "SELECT id, title, start_utc, end_utc, seed, coalesce(series_id, 0) FROM tournament";
const char* const kSeriesSelect = "SELECT id, title, duration_s, period_s, active FROM series";
const char* const kSubmissionSelect =
    "SELECT id, tour_id, account_id, account_name, score, time_s, log, received_utc, state, reason, kept "
    "FROM submission";
const char* const kSessionSelect = "SELECT id_hash, account_id, created_utc, expires_utc FROM web_session";
const char* const kTallySelect =
    "SELECT account_id, window_utc, games, log_bytes, last_tour_id, last_state, last_reason, last_digest, "
    "last_utc FROM submission_tally";
// The prefixes a and b are bound in kEntryFrom, so these columns work only together with it.
const char* const kEntryColumns =
    "b.account_id, coalesce(a.alias, ''), b.score, b.time_s, b.received_utc, b.submission_id";
const char* const kEntryFrom = "FROM best_game b JOIN account a ON a.id = b.account_id";
namespace {

// The ranking index is read from the key's score on; the rest of the key orders the ties.
const char* const kEntriesAfterKey =
    "b.score <= {2} AND (b.score < {2} OR b.time_s > {3} OR (b.time_s = {3} AND (b.received_utc > {4} OR "
    "(b.received_utc = {4} AND b.submission_id > {5}))))";
// The mirror of the condition above. The last comparison is strict in both, so the key's own row
// falls on neither side. With the key score 500, time 60, received 1000, submission 7, a row of
// 500 in 50 seconds comes before it, and one equal up to submission 8 comes after. The leading
// score bound repeats what the rest implies, to give the index a plain range.
const char* const kEntriesBeforeKey =
    "b.score >= {2} AND (b.score > {2} OR b.time_s < {3} OR (b.time_s = {3} AND (b.received_utc < {4} OR "
    "(b.received_utc = {4} AND b.submission_id < {5}))))";
const char* const kTableOrder = "ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id";
// Each direction is flipped, so that LIMIT keeps the rows nearest the key and not the top of the
// table.
const char* const kTableOrderReversed =
    "ORDER BY b.score, b.time_s DESC, b.received_utc DESC, b.submission_id DESC";

}  // namespace
// Eleven names, matching kSubmissionInsertCount and the calls in ForEachSubmissionValue; the row's
// id is not among them.
const char* const kSubmissionInsertColumns =
    "tour_id, account_id, account_name, score, time_s, log, received_utc, state, reason, kept, log_digest";

std::string SqlText(const char* head, const char* rest) {
    return std::string(head) + " " + rest;
}

namespace {

// `text` with each "{n}" made the dialect's mark of parameter n.
std::string InDialect(const std::string& text, SqlDialect dialect) {
    std::string sql;
    sql.reserve(text.size());
    for (char c : text) {
        if (c == '{') {
            // Only the braces are replaced and the digit is copied, so "{2}" becomes "?2" or "$2"
            // and one parameter can appear several times. Every brace is taken for a mark, so the
            // SQL text cannot hold a literal one.
            sql += dialect == SqlDialect::kSqlite ? '?' : '$';
        } else if (c != '}') {
            sql += c;
        }
    }
    return sql;
}

}  // namespace

std::string TableFromKeySql(TableSide side, SqlDialect dialect) {
    bool after = side == TableSide::kAfter;
    // Accounts without an alias are left out of the table on both sides of the key.
    return InDialect(std::string("SELECT ") + kEntryColumns + " " + kEntryFrom +
                         " WHERE b.tour_id = {1} AND a.alias IS NOT NULL AND " +
                         (after ? kEntriesAfterKey : kEntriesBeforeKey) + " " +
                         (after ? kTableOrder : kTableOrderReversed) + " LIMIT {6}",
                     dialect);
}

std::string PlayerGamesSql(SqlDialect dialect) {
    // The tournament id settles equal start times, so a page that ends between two tournaments
    // starting together neither repeats nor skips one.
    return InDialect(
        std::string("SELECT t.id, t.title, t.start_utc, t.end_utc, t.seed, coalesce(t.series_id, 0), ") +
            kEntryColumns + " " + kEntryFrom +
            " JOIN tournament t ON t.id = b.tour_id WHERE b.account_id = {1} AND (t.start_utc < {2} "
            "OR (t.start_utc = {2} AND t.id < {3})) ORDER BY t.start_utc DESC, t.id DESC LIMIT {4}",
        dialect);
}

PlayerGame ReadPlayerGame(const StorageRow& row) {
    // ReadTournament takes columns 0 to 5, so the entry starts at 6; another tournament column
    // would move that offset as well as the list in PlayerGamesSql.
    return {ReadTournament(row), ReadEntry(row, 6)};
}

std::string InsertSql(const char* table, const char* columns, int count, SqlDialect dialect) {
    // Table and column names go into the text unescaped, so they must be fixed names and not
    // input. A count of 3 ends in "(?, ?, ?)" or "($1, $2, $3)"; it must equal the number of
    // columns listed.
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) sql += ", ";
        // Appended in two steps: GCC 12 at -O3 takes `"$" + std::string` for an overlapping
        // copy (-Wrestrict, a false alarm that -Werror makes fatal in the packaging build).
        if (dialect == SqlDialect::kSqlite) {
            sql += '?';
        } else {
            sql += '$';
            sql += std::to_string(i);
        }
    }
    return sql + ")";
}

Account ReadAccount(const StorageRow& row) {
    Account account;
    account.id = row.Int(0);
    account.name = row.Text(1);
    account.alias = row.Text(2);
    account.passwordHash = row.Text(3);
    account.adminLocked = row.Int(4) != 0;
    account.createdUtc = row.Int(5);
    return account;
}

Tournament ReadTournament(const StorageRow& row) {
    Tournament tournament;
    tournament.id = row.Int(0);
    tournament.title = row.Text(1);
    tournament.startUtc = row.Int(2);
    tournament.endUtc = row.Int(3);
    // The column is read as 64 bits and only the low 32 are kept, so a stored -1 reads as
    // 4294967295.
    tournament.seed = static_cast<uint32_t>(row.Int(4));
    tournament.seriesId = row.Int(5);
    return tournament;
}

Series ReadSeries(const StorageRow& row) {
    Series series;
    series.id = row.Int(0);
    series.title = row.Text(1);
    series.durationSeconds = row.Int(2);
    series.periodSeconds = row.Int(3);
    series.active = row.Int(4) != 0;
    return series;
}

TableEntry ReadEntry(const StorageRow& row, int first) {
    TableEntry entry;
    entry.accountId = row.Int(first);
    entry.alias = row.Text(first + 1);
    entry.score = row.Int(first + 2);
    entry.timeSeconds = row.Int(first + 3);
    entry.receivedUtc = row.Int(first + 4);
    entry.submissionId = row.Int(first + 5);
    return entry;
}

Submission ReadSubmission(const StorageRow& row) {
    // kSubmissionSelect does not fetch log_digest, so logDigest stays as constructed here,
    // although an insert writes it.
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

WebSession ReadSession(const StorageRow& row) {
    WebSession session;
    session.idHash = row.Text(0);
    session.accountId = row.Int(1);
    session.createdUtc = row.Int(2);
    session.expiresUtc = row.Int(3);
    return session;
}

SubmissionTally ReadTally(const StorageRow& row) {
    SubmissionTally tally;
    tally.accountId = row.Int(0);
    tally.windowUtc = row.Int(1);
    tally.games = row.Int(2);
    tally.logBytes = row.Int(3);
    tally.lastTourId = row.Int(4);
    tally.lastState = row.Text(5);
    tally.lastReason = row.Text(6);
    tally.lastDigest = row.Text(7);
    tally.lastUtc = row.Int(8);
    return tally;
}

std::optional<std::string> StoredAlias(const std::string& alias) {
    // Null, not '', marks a missing alias: the table queries test for IS NOT NULL.
    if (alias.empty()) return std::nullopt;
    return alias;
}

std::optional<std::string> StoredAliasKey(const std::string& alias) {
    // Null keys do not collide in a unique index, so many accounts can go without an alias; a
    // shared '' would clash.
    if (alias.empty()) return std::nullopt;
    return FoldName(alias);
}

std::optional<std::string> StoredAliasLook(const std::string& alias) {
    if (alias.empty()) return std::nullopt;
    return FoldAliasLook(alias);
}

int64_t QuotaWindowStart(int64_t utc, int64_t windowSeconds) {
    int64_t offset = utc % windowSeconds;
    // The remainder takes the sign of utc, so a negative one is lifted into the window to round
    // down and not towards zero. With a window of 3600, 3700 gives 3600 and -100 gives -3600. The
    // window must be positive, as zero would divide by zero.
    return utc - (offset < 0 ? offset + windowSeconds : offset);
}
