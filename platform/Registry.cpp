// Registry: the hive on SQLite.
//
// Sections: 1. names and case folding  2. the hive file (open, check, move aside)
//           3. keys  4. values  5. the dump
//
// Layout of the database: table keys (id, parent, name, folded) with the root
// HKEY_CURRENT_USER as id 1, and table vals (key, name, folded, type, data). "folded" is the
// name after a Unicode case fold done here (SQLite's NOCASE folds ASCII only); lookups and the
// enumeration order go by it, so "Ärger" and "äRGER" are one key and keys list by name
// whatever their case. Every statement is prepared once per open hive and takes names and data
// only as bound parameters.
#include "platform/Registry.h"

#include <errno.h>
#include <locale.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/Log.h"
#include "base/Utf8.h"

namespace Registry {
namespace {

constexpr int64_t kRootId = 1;
constexpr int32_t kApplicationId = 0x516F5267;  // "QoRg": tells our hive from other databases
constexpr int32_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 2000;

// ---- 1. Names and case folding -------------------------------------------------------------

// The simple Unicode case fold: lower case of the upper case, so that e.g. the long s, the
// final sigma and the Kelvin sign meet their ordinary letters. Uses the C.UTF-8 locale's tables
// (independent of the process locale); ASCII only if that locale is missing.
char32_t FoldCodePoint(char32_t c) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (c < 0x80 || !utf8) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    wint_t upper = towupper_l(static_cast<wint_t>(c), utf8);
    return static_cast<char32_t>(towlower_l(upper, utf8));
}

// A name as stored (UTF-8) and its folded form. False for text that cannot be a name: a NUL
// character or a lone surrogate (neither survives the trip to UTF-8 and back).
bool EncodeName(std::u16string_view name, std::string* plain, std::string* folded) {
    plain->clear();
    folded->clear();
    for (size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c == 0) return false;
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] >= 0xE000) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
        AppendUtf8(*plain, c);
        AppendUtf8(*folded, FoldCodePoint(c));
    }
    return true;
}

// Splits a key path at single backslashes. False for an empty component (a doubled, leading or
// trailing backslash), a component too long, or a bad name. An empty path has no components.
bool SplitPath(std::u16string_view path, std::vector<std::pair<std::string, std::string>>* parts) {
    parts->clear();
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t end = path.find(u'\\', start);
        std::u16string_view component =
            path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (component.empty() || component.size() > kMaxKeyNameLength) return false;
        std::string plain, folded;
        if (!EncodeName(component, &plain, &folded)) return false;
        parts->emplace_back(std::move(plain), std::move(folded));
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

// ---- 2. The hive file ----------------------------------------------------------------------

// One use of a prepared statement: reset and unbound when the use ends, so that no statement is
// left part-way through its rows holding a read snapshot (which would hide other processes'
// writes and hold back the log's checkpoints).
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    operator sqlite3_stmt*() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

// One prepared statement, kept for the life of the open hive.
class Statement {
public:
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) == SQLITE_OK;
    }
    void Finalize() {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    StatementUse Use() { return StatementUse(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

struct Statements {
    Statement begin, beginImmediate, commit, rollback;
    Statement findChild, insertKey, keyExists, enumKey, hasChildren, deleteKeyValues, deleteKey;
    Statement queryValue, setValue, deleteValue;
    Statement childIds;

    bool Prepare(sqlite3* db) {
        return begin.Prepare(db, "BEGIN") && beginImmediate.Prepare(db, "BEGIN IMMEDIATE") &&
               commit.Prepare(db, "COMMIT") && rollback.Prepare(db, "ROLLBACK") &&
               findChild.Prepare(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2") &&
               insertKey.Prepare(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)") &&
               keyExists.Prepare(db, "SELECT 1 FROM keys WHERE id = ?1") &&
               enumKey.Prepare(db,
                               "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2") &&
               hasChildren.Prepare(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1") &&
               deleteKeyValues.Prepare(db, "DELETE FROM vals WHERE key = ?1") &&
               deleteKey.Prepare(db, "DELETE FROM keys WHERE id = ?1") &&
               queryValue.Prepare(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2") &&
               setValue.Prepare(db,
                                "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, "
                                "data = excluded.data") &&
               deleteValue.Prepare(db, "DELETE FROM vals WHERE key = ?1 AND folded = ?2") &&
               childIds.Prepare(db, "SELECT id FROM keys WHERE parent = ?1");
    }
    void Finalize() {
        for (Statement* s :
             {&begin, &beginImmediate, &commit, &rollback, &findChild, &insertKey, &keyExists, &enumKey,
              &hasChildren, &deleteKeyValues, &deleteKey, &queryValue, &setValue, &deleteValue, &childIds})
            s->Finalize();
    }
};

struct Hive {
    std::recursive_mutex lock;  // recursive: a Transaction holds it while its operations run
    std::string chosenPath;     // empty: the default location
    sqlite3* db = nullptr;
    bool exitHookSet = false;
    // Set when the hive could not be opened: every operation fails with this code until another
    // path is chosen or the hive is closed, so the reason is said once and no lock is waited
    // for again and again.
    Result unavailable = kOk;
    std::string unavailableReason;
    int transactionDepth = 0;        // open Transaction objects (nested ones join the outermost)
    bool transactionBegun = false;   // the outermost one holds a write transaction of SQLite
    Result transactionResult = kOk;  // the first failure inside the open transaction
    Statements statements;
};

Hive& TheHive() {
    static Hive* hive = new Hive;  // never destroyed: the exit hook may run after statics go
    return *hive;
}

std::string DefaultHivePath() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {  // relative values are to be ignored
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            const passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/quellorbit/registry.sqlite3";
}

std::string CurrentPath(const Hive& hive) {
    return hive.chosenPath.empty() ? DefaultHivePath() : hive.chosenPath;
}

// Creates the directory that will hold `file`, with its missing parents.
void MakeParentDirectories(const std::string& file) {
    size_t slash = file.find('/', 1);
    while (slash != std::string::npos) {
        std::string dir = file.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
        slash = file.find('/', slash + 1);
    }
}

bool FileExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int32_t PragmaInt(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* stmt = nullptr;
    int32_t value = 0;
    *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(stmt);
        if (*rc == SQLITE_ROW) {
            value = sqlite3_column_int(stmt, 0);
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return value;
}

// The first finding of a check's answer ("*** in database main ***" headings skipped), so
// that the message about it stays one line.
std::string FirstFinding(const std::string& answer) {
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        std::string line = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("***", 0) != 0) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return answer.substr(0, answer.find('\n'));
}

enum class OpenOutcome { Ready, Damaged, Unavailable };

// The registry's code for an SQLite failure that is not the file's fault.
Result ResultOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kBusy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return kAccessDenied;
        case SQLITE_FULL:
            return kDiskFull;
        default:
            return kFail;
    }
}

// Why the file cannot be used, in a few words; errno explains a failed open best.
std::string UnavailableReason(sqlite3* db, int rc) {
    const int systemErrno = db ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return "locked by another program";
    if (systemErrno == EROFS) return "read-only file system";
    if (systemErrno == ENOSPC || (rc & 0xFF) == SQLITE_FULL) return "the disk is full";
    if ((rc & 0xFF) == SQLITE_READONLY) return "the file cannot be written (read-only)";
    if (systemErrno == EACCES || systemErrno == EPERM) return "no permission";
    if ((rc & 0xFF) == SQLITE_CANTOPEN && systemErrno != 0) return std::strerror(systemErrno);
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Why the system would refuse to write `path`: EROFS, EACCES or EPERM for the file itself, or
// for the folder that holds it (or, while that is missing, the nearest one that exists), where
// the journal files go; 0 when nothing refuses.
int WriteRefusal(const std::string& path) {
    auto refusal = [](const std::string& name, int mode) {
        if (access(name.c_str(), mode) == 0) return 0;
        return (errno == EROFS || errno == EACCES || errno == EPERM) ? errno : 0;
    };
    if (FileExists(path))
        if (const int error = refusal(path, W_OK)) return error;
    std::string folder = path;
    do {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    } while (folder != "." && folder != "/" && !FileExists(folder));
    return refusal(folder, W_OK | X_OK);
}

// The reason and code for a hive that is to be written and that SQLite could not use. SQLite
// retries a failed read-write open read-only and then opens the file's journal, so its own last
// error is often a later one (ENOENT for the -wal of a hive on a read-only file system): a write
// the system refuses comes first, as the cause of what SQLite met after it. A lock held by
// another program and a full disk are SQLite's own findings and stay. `writtenPath` is empty for
// a look that writes nothing.
void ExplainFailure(sqlite3* db, int rc, const std::string& writtenPath, std::string* reason, Result* code) {
    const int kind = rc & 0xFF;
    const bool ownFinding = kind == SQLITE_BUSY || kind == SQLITE_LOCKED || kind == SQLITE_FULL;
    const int refusal = writtenPath.empty() || ownFinding ? 0 : WriteRefusal(writtenPath);
    if (refusal == EROFS)
        *reason = "read-only file system";
    else if (refusal != 0 && kind != SQLITE_READONLY)  // SQLite's "read-only" already says it
        *reason = "no permission";
    else
        *reason = UnavailableReason(db, rc);
    *code = refusal != 0 ? kAccessDenied : ResultOf(rc);
}

// Only SQLite's own verdict makes a file damaged: not a database, or malformed.
OpenOutcome OutcomeOf(int rc) {
    return ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) ? OpenOutcome::Damaged
                                                                           : OpenOutcome::Unavailable;
}

const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, "
    "name TEXT NOT NULL, folded TEXT NOT NULL);"
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, "
    "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded)) WITHOUT ROWID;"
    "INSERT INTO keys(id, parent, name, folded) VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');";

// Makes a fresh database a hive, or checks that an existing one is one of ours and sound.
// `writtenPath`: the file of a hive that is to be written, where a database without tables may
// be made a hive; empty for a read-only look.
OpenOutcome CheckOrCreateSchema(sqlite3* db, const std::string& writtenPath, std::string* reason,
                                Result* code) {
    int rc = SQLITE_OK;
    *code = kFail;
    int32_t tables = PragmaInt(db, "SELECT count(*) FROM sqlite_schema", &rc);
    if (rc != SQLITE_OK) {
        if (OutcomeOf(rc) == OpenOutcome::Damaged) {
            *reason = sqlite3_errmsg(db);
            *code = ResultOf(rc);
        } else {
            ExplainFailure(db, rc, writtenPath, reason, code);
        }
        return OutcomeOf(rc);
    }
    int32_t applicationId = PragmaInt(db, "PRAGMA application_id", &rc);
    if (tables == 0 && applicationId == 0) {
        if (writtenPath.empty()) return OpenOutcome::Ready;  // an empty database: an empty hive
        std::string sql = std::string("BEGIN IMMEDIATE;") + kSchema +
                          "PRAGMA application_id = " + std::to_string(kApplicationId) +
                          ";PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT;";
        if (Exec(db, sql.c_str())) return OpenOutcome::Ready;
        ExplainFailure(db, sqlite3_errcode(db), writtenPath, reason, code);
        Exec(db, "ROLLBACK");
        return OpenOutcome::Unavailable;
    }
    // Sound databases that are not hives of this version belong to someone: left alone.
    if (applicationId != kApplicationId) {
        *reason = "a database of another program";
        return OpenOutcome::Unavailable;
    }
    if (PragmaInt(db, "PRAGMA user_version", &rc) != kSchemaVersion) {
        *reason = "a hive of another version of the game";
        return OpenOutcome::Unavailable;
    }
    sqlite3_stmt* stmt = nullptr;
    std::string check;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        check = text ? reinterpret_cast<const char*>(text) : "";
    }
    rc = sqlite3_errcode(db);
    sqlite3_finalize(stmt);
    if (check != "ok") {
        if (check.empty() && OutcomeOf(rc) == OpenOutcome::Unavailable) {
            ExplainFailure(db, rc, writtenPath, reason, code);
            return OpenOutcome::Unavailable;
        }
        *reason = check.empty() ? "failed its check" : "failed its check: " + FirstFinding(check);
        return OpenOutcome::Damaged;
    }
    int32_t root = PragmaInt(db, "SELECT count(*) FROM keys WHERE id = 1 AND parent = 0", &rc);
    if (rc != SQLITE_OK || root != 1) {
        *reason = "a hive whose tables are not the game's";
        return OpenOutcome::Unavailable;
    }
    return OpenOutcome::Ready;
}

// What stands at the path before SQLite sees it: nothing (a hive is to be made), a file, or
// something that is no hive's place (a directory, a path that cannot be searched).
enum class PathKind { Missing, File, Other };

PathKind KindOf(const std::string& path, std::string* reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return PathKind::Missing;
        *reason = std::strerror(errno);
        return PathKind::Other;
    }
    if (S_ISREG(info.st_mode)) return PathKind::File;
    *reason = S_ISDIR(info.st_mode) ? "a directory, not a file" : "not a regular file";
    return PathKind::Other;
}

OpenOutcome OpenFile(Hive& hive, const std::string& path, std::string* reason, Result* code) {
    *code = kFail;
    int rc = sqlite3_open_v2(path.c_str(), &hive.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        ExplainFailure(hive.db, rc, path, reason, code);
        return OutcomeOf(rc);
    }
    sqlite3_busy_timeout(hive.db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(hive.db, 0);
    OpenOutcome outcome = CheckOrCreateSchema(hive.db, path, reason, code);
    if (outcome != OpenOutcome::Ready) return outcome;
    // SQLite opens a file it may not write read-only without a word; then nothing would be kept.
    if (sqlite3_db_readonly(hive.db, "main") == 1) {
        ExplainFailure(hive.db, SQLITE_READONLY, path, reason, code);
        return OpenOutcome::Unavailable;
    }
    // WAL: one sync per commit; FULL: the commit is on the disk before the call returns.
    int pragmaRc = SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    std::string mode;
    pragmaRc = sqlite3_prepare_v2(hive.db, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr);
    if (pragmaRc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (mode != "wal") Exec(hive.db, "PRAGMA journal_mode = DELETE");
    if (!Exec(hive.db, "PRAGMA synchronous = FULL")) {
        ExplainFailure(hive.db, sqlite3_errcode(hive.db), path, reason, code);
        return OpenOutcome::Unavailable;
    }
    if (!hive.statements.Prepare(hive.db)) {
        *reason = "a hive whose tables are not the game's (" + std::string(sqlite3_errmsg(hive.db)) + ")";
        return OpenOutcome::Unavailable;
    }
    return OpenOutcome::Ready;
}

void CloseDatabase(Hive& hive) {
    hive.statements.Finalize();
    if (hive.db) sqlite3_close_v2(hive.db);
    hive.db = nullptr;
    hive.unavailable = kOk;
    hive.unavailableReason.clear();
}

// Renames the damaged file (and the journal files that belong to it) to the first free
// "<path>.damaged-<n>"; gives the new name, or empty when it could not be moved.
std::string MoveAside(const std::string& path) {
    for (int n = 1; n < 1000; ++n) {
        std::string target = path + ".damaged-" + std::to_string(n);
        if (FileExists(target)) continue;
        if (std::rename(path.c_str(), target.c_str()) != 0) return std::string();
        for (const char* suffix : {"-wal", "-journal"}) {
            std::string from = path + suffix;
            if (FileExists(from)) std::rename(from.c_str(), (target + suffix).c_str());
        }
        std::remove((path + "-shm").c_str());  // an index rebuilt from the log; never data
        return target;
    }
    return std::string();
}

void CloseAtExit() {
    CloseHive();
}

// Opens the hive if it is not open; the caller holds the lock. kOk, or why there is no hive.
Result EnsureOpen(Hive& hive) {
    if (hive.db) return kOk;
    if (hive.unavailable != kOk) return hive.unavailable;
    if (!hive.exitHookSet) {
        std::atexit(CloseAtExit);
        hive.exitHookSet = true;
    }
    std::string path = CurrentPath(hive);
    std::string reason;
    Result code = kFail;
    OpenOutcome outcome = OpenOutcome::Unavailable;
    PathKind kind = KindOf(path, &reason);
    if (kind == PathKind::Missing) MakeParentDirectories(path);
    if (kind != PathKind::Other) outcome = OpenFile(hive, path, &reason, &code);
    if (outcome == OpenOutcome::Damaged) {
        CloseDatabase(hive);
        std::string target = MoveAside(path);
        if (!target.empty()) {
            LogMessage(
                LogLevel::kWarning,
                "the settings file %s cannot be used (%s); moved aside to %s, starting with a fresh hive",
                path.c_str(), reason.c_str(), target.c_str());
            outcome = OpenFile(hive, path, &reason, &code);
        } else {
            reason += "; it could not be moved aside";
            outcome = OpenOutcome::Unavailable;
        }
    }
    if (outcome == OpenOutcome::Ready) return kOk;
    CloseDatabase(hive);
    LogMessage(LogLevel::kError, "cannot use the settings file %s (%s); it was left as it is", path.c_str(),
               reason.c_str());
    hive.unavailable = code == kOk ? kFail : code;
    hive.unavailableReason = reason;
    return hive.unavailable;
}

// The transaction of one operation; inside a Transaction object it joins that one instead.
// Rolled back unless committed.
class LocalTransaction {
public:
    LocalTransaction(Hive& hive, bool write) : m_hive(hive), m_write(write) {
        if (hive.transactionDepth > 0) {
            m_joined = true;
            // A group whose begin failed keeps its writes from running; reads go on as reads.
            m_result = (write && !hive.transactionBegun) ? hive.transactionResult : kOk;
            return;
        }
        m_active = sqlite3_step((write ? hive.statements.beginImmediate : hive.statements.begin).Use()) ==
                   SQLITE_DONE;
        if (!m_active) m_result = ResultOf(sqlite3_errcode(hive.db));
    }
    ~LocalTransaction() {
        if (m_active) sqlite3_step(m_hive.statements.rollback.Use());
    }
    LocalTransaction(const LocalTransaction&) = delete;
    LocalTransaction& operator=(const LocalTransaction&) = delete;

    // kOk when statements may run; otherwise the code to give back.
    Result Status() const { return m_result; }
    // The code for a statement that failed (the group it joined fails with it).
    Result Failed() {
        Result result = ResultOf(sqlite3_errcode(m_hive.db));
        if (m_joined && m_write && m_hive.transactionResult == kOk) m_hive.transactionResult = result;
        return result;
    }
    // Commits its own transaction; a joined one is committed by its group.
    Result Commit() {
        if (m_joined) return kOk;
        if (!m_active) return kFail;
        m_active = false;
        if (sqlite3_step(m_hive.statements.commit.Use()) == SQLITE_DONE) return kOk;
        Result result = ResultOf(sqlite3_errcode(m_hive.db));
        if (!sqlite3_get_autocommit(m_hive.db)) sqlite3_step(m_hive.statements.rollback.Use());
        return result;
    }

private:
    Hive& m_hive;
    bool m_write;
    bool m_joined = false;
    bool m_active = false;
    Result m_result = kOk;
};

// ---- 3. Keys -------------------------------------------------------------------------------

// Id of the child `folded` of `parent`: > 0 found, 0 missing, -1 failure.
int64_t FindChild(Hive& hive, int64_t parent, const std::string& folded) {
    StatementUse stmt = hive.statements.findChild.Use();
    sqlite3_bind_int64(stmt, 1, parent);
    sqlite3_bind_text(stmt, 2, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(stmt, 0);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Walks (and with `create`, builds) the path inside an open transaction.
Result Walk(Hive& hive, LocalTransaction& transaction,
            const std::vector<std::pair<std::string, std::string>>& parts, bool create, int64_t* id) {
    int64_t current = kRootId;
    for (const auto& [plain, folded] : parts) {
        int64_t child = FindChild(hive, current, folded);
        if (child < 0) return transaction.Failed();
        if (child == 0) {
            if (!create) return kNotFound;
            StatementUse stmt = hive.statements.insertKey.Use();
            sqlite3_bind_int64(stmt, 1, current);
            sqlite3_bind_text(stmt, 2, plain.data(), static_cast<int>(plain.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) return transaction.Failed();
            child = sqlite3_last_insert_rowid(hive.db);
        }
        current = child;
    }
    *id = current;
    return kOk;
}

Result OpenOrCreate(RootKey root, std::u16string_view path, Key* key, bool create) {
    if (!key) return kInvalidParameter;
    key->id = 0;
    std::vector<std::pair<std::string, std::string>> parts;
    if (root != kCurrentUser || !SplitPath(path, &parts)) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    // Opening an existing key writes nothing: only a missing key needs the write lock.
    int64_t id = 0;
    {
        LocalTransaction look(hive, false);
        if (look.Status() != kOk) return look.Status();
        Result result = Walk(hive, look, parts, false, &id);
        if (result == kOk) {
            look.Commit();
            key->id = id;
            return kOk;
        }
        if (result != kNotFound || !create) return result;
    }
    LocalTransaction transaction(hive, true);
    if (transaction.Status() != kOk) return transaction.Status();
    Result result = Walk(hive, transaction, parts, true, &id);
    if (result != kOk) return result;
    if (Result commit = transaction.Commit(); commit != kOk) return commit;
    key->id = id;
    return kOk;
}

bool KeyExists(Hive& hive, int64_t id) {
    StatementUse stmt = hive.statements.keyExists.Use();
    sqlite3_bind_int64(stmt, 1, id);
    return sqlite3_step(stmt) == SQLITE_ROW;
}

// A text column as a string; NULL (possible only in a hand-made hive) is empty.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (!text) return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

}  // namespace

const char* DescribeResult(Result result) {
    switch (result) {
        case kOk:
            return "no error";
        case kNotFound:
            return "not found";
        case kAccessDenied:
            return "the settings file is read-only";
        case kDiskFull:
            return "the disk is full";
        case kBusy:
            return "the settings file is locked by another program";
        case kInvalidParameter:
            return "a bad name or value";
        default:
            return "the settings file cannot be read or written";
    }
}

Result OpenKey(RootKey root, std::u16string_view path, Key* key) {
    return OpenOrCreate(root, path, key, false);
}

Result CreateKey(RootKey root, std::u16string_view path, Key* key) {
    return OpenOrCreate(root, path, key, true);
}

Result EnumKey(Key key, uint32_t index, std::u16string* name) {
    if (!key.IsOpen() || !name) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    StatementUse stmt = hive.statements.enumKey.Use();
    sqlite3_bind_int64(stmt, 1, key.id);
    sqlite3_bind_int64(stmt, 2, index);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return kNoMoreItems;
    if (rc != SQLITE_ROW) return ResultOf(rc);
    *name = Utf8ToUtf16(ColumnText(stmt, 0));
    return kOk;
}

Result DeleteKey(RootKey root, std::u16string_view path) {
    std::vector<std::pair<std::string, std::string>> parts;
    if (root != kCurrentUser || !SplitPath(path, &parts) || parts.empty()) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    LocalTransaction transaction(hive, true);
    if (transaction.Status() != kOk) return transaction.Status();
    int64_t id = 0;
    Result result = Walk(hive, transaction, parts, false, &id);
    if (result != kOk) return result;
    StatementUse children = hive.statements.hasChildren.Use();
    sqlite3_bind_int64(children, 1, id);
    int rc = sqlite3_step(children);
    if (rc == SQLITE_ROW) return kKeyHasChildren;
    if (rc != SQLITE_DONE) return transaction.Failed();
    StatementUse values = hive.statements.deleteKeyValues.Use();
    sqlite3_bind_int64(values, 1, id);
    if (sqlite3_step(values) != SQLITE_DONE) return transaction.Failed();
    StatementUse self = hive.statements.deleteKey.Use();
    sqlite3_bind_int64(self, 1, id);
    if (sqlite3_step(self) != SQLITE_DONE) return transaction.Failed();
    return transaction.Commit();
}

Result DeleteTree(RootKey root, std::u16string_view path) {
    std::vector<std::pair<std::string, std::string>> parts;
    if (root != kCurrentUser || !SplitPath(path, &parts) || parts.empty()) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    LocalTransaction transaction(hive, true);
    if (transaction.Status() != kOk) return transaction.Status();
    int64_t top = 0;
    Result result = Walk(hive, transaction, parts, false, &top);
    if (result != kOk) return result;
    // Every key below, found with a stack of our own; a key met twice (only a hand-made hive
    // can hold a loop) is taken once, and a tree that leads back to the root is not deleted.
    std::vector<int64_t> found{top};
    std::set<int64_t> visited{top};
    std::vector<int64_t> pending{top};
    while (!pending.empty()) {
        int64_t id = pending.back();
        pending.pop_back();
        StatementUse children = hive.statements.childIds.Use();
        sqlite3_bind_int64(children, 1, id);
        int rc;
        while ((rc = sqlite3_step(children)) == SQLITE_ROW) {
            int64_t child = sqlite3_column_int64(children, 0);
            if (child == kRootId) return kInvalidParameter;
            if (visited.insert(child).second) {
                found.push_back(child);
                pending.push_back(child);
            }
        }
        if (rc != SQLITE_DONE) return transaction.Failed();
    }
    for (int64_t id : found) {
        StatementUse values = hive.statements.deleteKeyValues.Use();
        sqlite3_bind_int64(values, 1, id);
        if (sqlite3_step(values) != SQLITE_DONE) return transaction.Failed();
        StatementUse self = hive.statements.deleteKey.Use();
        sqlite3_bind_int64(self, 1, id);
        if (sqlite3_step(self) != SQLITE_DONE) return transaction.Failed();
    }
    return transaction.Commit();
}

// ---- 4. Values -----------------------------------------------------------------------------

Result QueryValue(Key key, std::u16string_view name, uint32_t* type, void* data, uint32_t* size) {
    std::string plain, folded;
    if (!key.IsOpen() || !size || !EncodeName(name, &plain, &folded)) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    StatementUse stmt = hive.statements.queryValue.Use();
    sqlite3_bind_int64(stmt, 1, key.id);
    sqlite3_bind_text(stmt, 2, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return kNotFound;
    if (rc != SQLITE_ROW) return ResultOf(rc);
    uint32_t stored = static_cast<uint32_t>(sqlite3_column_bytes(stmt, 1));
    if (type) *type = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
    uint32_t room = *size;
    *size = stored;
    if (!data) return kOk;
    if (stored > room) return kMoreData;
    const void* blob = sqlite3_column_blob(stmt, 1);
    if (stored && blob) std::memcpy(data, blob, stored);
    return kOk;
}

Result SetValue(Key key, std::u16string_view name, uint32_t type, const void* data, uint32_t size) {
    std::string plain, folded;
    if (!key.IsOpen() || !EncodeName(name, &plain, &folded)) return kInvalidParameter;
    if (!(type == kRegDword && size == 4) && !(type == kRegSz && size % 2 == 0) && type != kRegBinary)
        return kInvalidParameter;
    if (size && !data) return kInvalidParameter;
    if (size > static_cast<uint32_t>(INT32_MAX)) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    LocalTransaction transaction(hive, true);
    if (transaction.Status() != kOk) return transaction.Status();
    if (!KeyExists(hive, key.id)) return kNotFound;
    static const char kEmpty = 0;
    StatementUse stmt = hive.statements.setValue.Use();
    sqlite3_bind_int64(stmt, 1, key.id);
    sqlite3_bind_text(stmt, 2, plain.data(), static_cast<int>(plain.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, type);
    sqlite3_bind_blob(stmt, 5, size ? data : &kEmpty, static_cast<int>(size), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return transaction.Failed();
    return transaction.Commit();
}

Result DeleteValue(Key key, std::u16string_view name) {
    std::string plain, folded;
    if (!key.IsOpen() || !EncodeName(name, &plain, &folded)) return kInvalidParameter;
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (Result open = EnsureOpen(hive); open != kOk) return open;
    LocalTransaction transaction(hive, true);
    if (transaction.Status() != kOk) return transaction.Status();
    StatementUse stmt = hive.statements.deleteValue.Use();
    sqlite3_bind_int64(stmt, 1, key.id);
    sqlite3_bind_text(stmt, 2, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return transaction.Failed();
    if (sqlite3_changes(hive.db) == 0) return kNotFound;
    return transaction.Commit();
}

// ---- Transactions --------------------------------------------------------------------------

Transaction::Transaction() : m_lock(TheHive().lock) {
    Hive& hive = TheHive();
    if (hive.transactionDepth++ > 0) return;
    hive.transactionBegun = false;
    hive.transactionResult = EnsureOpen(hive);
    if (hive.transactionResult != kOk) return;
    // The one wait for another program's lock, for everything the group will write.
    if (sqlite3_step(hive.statements.beginImmediate.Use()) == SQLITE_DONE)
        hive.transactionBegun = true;
    else
        hive.transactionResult = ResultOf(sqlite3_errcode(hive.db));
}

Transaction::~Transaction() {
    if (m_done) return;
    Hive& hive = TheHive();
    // An inner group left without its commit spoils the whole: all or nothing.
    if (hive.transactionDepth > 1) {
        --hive.transactionDepth;
        if (hive.transactionResult == kOk) hive.transactionResult = kFail;
        return;
    }
    --hive.transactionDepth;
    if (hive.transactionBegun && hive.db && !sqlite3_get_autocommit(hive.db))
        sqlite3_step(hive.statements.rollback.Use());
    hive.transactionBegun = false;
}

Result Transaction::Commit() {
    Hive& hive = TheHive();
    if (m_done) return hive.transactionResult;
    m_done = true;
    if (--hive.transactionDepth > 0) return hive.transactionResult;
    Result result = hive.transactionResult;
    if (hive.transactionBegun) {
        if (result == kOk && sqlite3_step(hive.statements.commit.Use()) != SQLITE_DONE)
            result = ResultOf(sqlite3_errcode(hive.db));
        if (hive.db && !sqlite3_get_autocommit(hive.db)) sqlite3_step(hive.statements.rollback.Use());
    }
    hive.transactionBegun = false;
    hive.transactionResult = kOk;
    return result;
}

// ---- The hive file -------------------------------------------------------------------------

void SetHivePath(const std::string& path) {
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    CloseDatabase(hive);
    hive.chosenPath = path;
}

std::string HivePath() {
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    return CurrentPath(hive);
}

bool OpenHive(std::string* why) {
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (EnsureOpen(hive) == kOk) return true;
    if (why) *why = hive.unavailableReason;
    return false;
}

void CloseHive() {
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    CloseDatabase(hive);
}

bool CheckHive(std::string* report) {
    Hive& hive = TheHive();
    std::lock_guard<std::recursive_mutex> guard(hive.lock);
    if (EnsureOpen(hive) != kOk) {
        if (report) *report = hive.unavailableReason;
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    std::string answer;
    if (sqlite3_prepare_v2(hive.db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        answer = ColumnText(stmt, 0);
    else
        answer = sqlite3_errmsg(hive.db);
    sqlite3_finalize(stmt);
    if (report) *report = answer;
    return answer == "ok";
}

// ---- 5. The dump ---------------------------------------------------------------------------

namespace {

void AppendEscaped(std::string& out, const std::string& text, bool backslash) {
    for (char c : text) {
        if (c == '\\' && backslash) {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out.push_back(c);
        }
    }
}

// A REG_SZ value's bytes as UTF-8 (a stray odd byte is no character).
std::string Utf16BytesToUtf8(const void* data, size_t bytes) {
    std::u16string text(bytes / 2, u'\0');
    if (!text.empty() && data) std::memcpy(text.data(), data, text.size() * 2);
    return Utf16ToUtf8(text);
}

struct DumpKey {
    std::string name;
    std::vector<int64_t> children;   // in enumeration order
    std::vector<std::string> lines;  // "name TAB type TAB value", in value-name order
};

// Depth-first from the root with a stack of our own (a hive may nest keys without limit) and
// each key printed once (a hand-made hive may make its keys a loop). The path is one string,
// grown on the way down and cut back on the way up.
void DumpTree(FILE* out, std::map<int64_t, DumpKey>& keys) {
    struct Frame {
        int64_t id;
        size_t nextChild;
        size_t pathLength;
    };
    std::string path = "HKEY_CURRENT_USER";
    std::set<int64_t> visited{kRootId};
    std::vector<Frame> stack{{kRootId, 0, path.size()}};
    for (const std::string& line : keys[kRootId].lines)
        std::fprintf(out, "%s\t%s\n", path.c_str(), line.c_str());
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const DumpKey& key = keys[frame.id];
        if (frame.nextChild >= key.children.size()) {
            stack.pop_back();
            if (!stack.empty()) path.resize(stack.back().pathLength);
            continue;
        }
        int64_t child = key.children[frame.nextChild++];
        if (!visited.insert(child).second) continue;
        path.resize(frame.pathLength);
        path += "\\";
        AppendEscaped(path, keys[child].name, false);
        for (const std::string& line : keys[child].lines)
            std::fprintf(out, "%s\t%s\n", path.c_str(), line.c_str());
        stack.push_back({child, 0, path.size()});
    }
}

// Reads every key and value through `db` into `keys`; false with `error` when they cannot be
// read as a hive's.
bool ReadTree(sqlite3* db, std::map<int64_t, DumpKey>* keys, std::string* error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, parent, name FROM keys ORDER BY parent, folded", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        *error = std::string("its tables are not a hive's (") + sqlite3_errmsg(db) + ")";
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(stmt, 0);
        int64_t parent = sqlite3_column_int64(stmt, 1);
        (*keys)[id].name = ColumnText(stmt, 2);
        if (id != kRootId) (*keys)[parent].children.push_back(id);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        *error = UnavailableReason(db, rc);
        return false;
    }
    if (sqlite3_prepare_v2(db, "SELECT key, name, type, data FROM vals ORDER BY key, folded", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        *error = std::string("its tables are not a hive's (") + sqlite3_errmsg(db) + ")";
        return false;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(stmt, 0);
        std::string line;
        AppendEscaped(line, ColumnText(stmt, 1), true);
        uint32_t type = static_cast<uint32_t>(sqlite3_column_int64(stmt, 2));
        const void* data = sqlite3_column_blob(stmt, 3);
        size_t bytes = data ? static_cast<size_t>(sqlite3_column_bytes(stmt, 3)) : 0;
        if (type == kRegDword && bytes == 4) {
            uint32_t value;
            std::memcpy(&value, data, 4);
            line += "\tREG_DWORD\t" + std::to_string(value);
        } else if (type == kRegSz) {
            line += "\tREG_SZ\t";
            AppendEscaped(line, Utf16BytesToUtf8(data, bytes), true);
        } else {  // a replay, or what only a foreign writer could have put here: shown, not read
            line +=
                type == kRegBinary ? std::string("\tREG_BINARY\t") : "\tTYPE_" + std::to_string(type) + "\t";
            static const char kHex[] = "0123456789abcdef";
            for (size_t i = 0; i < bytes; ++i) {
                unsigned char b = static_cast<const unsigned char*>(data)[i];
                line.push_back(kHex[b >> 4]);
                line.push_back(kHex[b & 15]);
            }
        }
        (*keys)[id].lines.push_back(std::move(line));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        *error = UnavailableReason(db, rc);
        return false;
    }
    return true;
}

}  // namespace

bool DumpHive(FILE* out, std::string* error) {
    std::string path = HivePath();
    std::string reason;
    switch (KindOf(path, &reason)) {
        case PathKind::Missing:
            *error = "no registry hive at " + path;
            return false;
        case PathKind::Other:
            *error = "cannot read " + path + " (" + reason + ")";
            return false;
        case PathKind::File:
            break;
    }
    // A connection of its own, read-only: the dump never creates, changes or moves a file. A
    // hive that no program has open has no log files, and even a read-only connection would
    // make them (and leave them); it is then read as a file that nobody changes.
    sqlite3* db = nullptr;
    const bool inUse = FileExists(path + "-wal") || FileExists(path + "-shm");
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri.push_back(c);
        }
    }
    if (!inUse) uri += "?immutable=1";
    int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::map<int64_t, DumpKey> keys;
    bool ok = rc == SQLITE_OK;
    if (!ok) {
        reason = UnavailableReason(db, rc);
    } else {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        Result code = kOk;
        OpenOutcome outcome = CheckOrCreateSchema(db, std::string(), &reason, &code);
        if (outcome == OpenOutcome::Damaged) reason = "damaged: " + reason;
        ok = outcome == OpenOutcome::Ready;
        int32_t tables = ok ? PragmaInt(db, "SELECT count(*) FROM sqlite_schema", &rc) : 0;
        // One consistent view of keys and values; an empty database is an empty hive.
        if (ok && tables > 0) ok = Exec(db, "BEGIN") && ReadTree(db, &keys, &reason);
    }
    sqlite3_close_v2(db);
    if (!ok) {
        *error = "cannot read " + path + " (" + reason + ")";
        return false;
    }
    DumpTree(out, keys);
    std::fflush(out);
    return true;
}

}  // namespace Registry
