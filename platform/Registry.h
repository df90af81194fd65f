// Registry: the hive of keys and values that holds every lasting setting and score.
//
// Provides a small registry in the manner of the handheld's: keys form a tree under one root,
// HKEY_CURRENT_USER, with names compared case-insensitively (a Unicode case fold, not only
// ASCII); values are REG_DWORD (4 bytes), REG_SZ (UTF-16 code units, no terminator, so the
// byte size is twice the character count) or REG_BINARY (any bytes: a game's replay); subkeys and values
// enumerate by name, case-insensitively. Every operation is one transaction, committed (and synced) before it
// returns, so an acknowledged write survives a crash or a power cut; a Transaction object
// groups several operations into one (all or nothing, one sync, one wait for a lock).
//
// The hive is one SQLite database file: $XDG_DATA_HOME/quellorbit/registry.sqlite3
// (~/.local/share/quellorbit/registry.sqlite3 without the variable) unless SetHivePath chose
// another. It is opened on first use and closed at exit. Only a damaged file (SQLite says it is
// not a database, or it fails its integrity check) is moved aside: it is renamed to
// "<file>.damaged-<n>", one warning line (the program's log) names both files, and a
// fresh hive takes its place. A hive that is only unavailable (a directory, no permission,
// locked by another program, an I/O error, a read-only file or file system, another program's
// database, a newer version's hive) is never touched: one error line says why, and
// every operation fails until another path is chosen.
//
// Leaves out: other roots, security, value types other than those three, volatile
// keys, notifications.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace Registry {

// Predefined root key handles; only the current user's root exists.
using RootKey = uint32_t;
constexpr RootKey kCurrentUser = 0x80000001u;  // HKEY_CURRENT_USER

// Value types.
constexpr uint32_t kRegSz = 1;      // REG_SZ
constexpr uint32_t kRegBinary = 3;  // REG_BINARY
constexpr uint32_t kRegDword = 4;   // REG_DWORD

// Result codes, with the numbers of the handheld's error codes.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kNotFound = 2;           // no such key or value
constexpr Result kAccessDenied = 5;       // the hive is read-only (file, folder or file system)
constexpr Result kDiskFull = 112;         // no room left for the change
constexpr Result kBusy = 170;             // another program holds the hive's lock
constexpr Result kInvalidParameter = 87;  // bad root, name, type or size
constexpr Result kMoreData = 234;         // the value does not fit the buffer; size tells its size
constexpr Result kNoMoreItems = 259;      // enumeration past the last subkey
constexpr Result kKeyHasChildren = 1020;  // delete of a key that still has subkeys
constexpr Result kFail = 1006;            // the hive cannot be read or written (I/O error...)

// A few words for a failure code, for messages ("the disk is full").
const char* DescribeResult(Result result);

// Longest key name component, in characters.
constexpr size_t kMaxKeyNameLength = 255;

// An open key. Holds no resources: closing it is forgetting it. A key deleted while open
// makes later operations on the handle fail with kNotFound.
struct Key {
    int64_t id = 0;  // 0: not open
    bool IsOpen() const { return id != 0; }
};

// --- Keys -------------------------------------------------------------------------------------

// Opens the key at `path` below `root` (components separated by a single backslash; an empty
// path is the root itself). kNotFound when it does not exist.
Result OpenKey(RootKey root, std::u16string_view path, Key* key);
// Opens the key at `path`, creating it and any missing parent keys.
Result CreateKey(RootKey root, std::u16string_view path, Key* key);
// Name of the subkey at `index` in enumeration order; kNoMoreItems past the last one.
Result EnumKey(Key key, uint32_t index, std::u16string* name);
// Deletes the key at `path` with its values; kKeyHasChildren when it has subkeys, kNotFound
// when it does not exist. The root cannot be deleted.
Result DeleteKey(RootKey root, std::u16string_view path);
// Deletes the key at `path` with every key and value below it, in one transaction; kNotFound
// when it does not exist. The tree is walked with a stack of its own and each key is visited
// once, so neither depth nor a looping hand-made hive can exhaust the stack.
Result DeleteTree(RootKey root, std::u16string_view path);

// --- Values -----------------------------------------------------------------------------------

// Reads a value. `type` (may be null) receives its type. On entry *size is the buffer size in
// bytes; on return it is the value's size. A null `data` only asks for type and size. When the
// buffer is too small: kMoreData, nothing copied.
Result QueryValue(Key key, std::u16string_view name, uint32_t* type, void* data, uint32_t* size);
// Writes (creates or replaces) a value: kRegDword of exactly 4 bytes, kRegSz of an even size or
// kRegBinary of any size.
Result SetValue(Key key, std::u16string_view name, uint32_t type, const void* data, uint32_t size);
// Deletes a value; kNotFound when it does not exist.
Result DeleteValue(Key key, std::u16string_view name);

// --- Transactions -----------------------------------------------------------------------------

// Groups every operation made while it lives (on any key, by this thread) into one write
// transaction: all of them are kept or none, with one sync. Begins at once, waiting out a lock
// of another program only here (at most the busy time-out); when that fails, every write
// inside fails at once with the same code and reads go on as plain reads. Other threads wait
// until it ends. Nested transactions join the outermost one. Rolled back unless committed.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits (the outermost one only); kOk when everything inside was kept, otherwise the
    // first failure's code, and nothing inside was kept.
    Result Commit();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_done = false;
};

// --- The hive file ----------------------------------------------------------------------------

// Chooses the hive file (closing an open hive first). Empty: back to the default location.
void SetHivePath(const std::string& path);
// The file in use, or to be used on first access.
std::string HivePath();
// Opens the hive now (it also opens on first use), moving a damaged file aside. False when the
// hive is unavailable (the log has said why); `why` (may be null) receives the
// reason. The file is left as it was then.
bool OpenHive(std::string* why = nullptr);
// Closes the hive; the next operation opens it again.
void CloseHive();
// Runs SQLite's full integrity check on the hive; true when it reports "ok". `report` (may be
// null) receives the first line of the check's answer.
bool CheckHive(std::string* report);
// Prints every value of the hive file, one line each: key path TAB value name TAB
// REG_DWORD|REG_SZ TAB value. Paths start with HKEY_CURRENT_USER; keys depth-first in
// enumeration order, each key's values by name before its subkeys; DWORDs in unsigned decimal;
// strings in UTF-8 with backslash, tab, newline (and NUL) written as \\, \t, \n (and \0). An
// empty hive prints nothing. Reads the file through a read-only connection of its own and never
// writes, creates or moves anything; false with `error` set when there is no file or it cannot
// be read as a hive (then nothing is printed).
bool DumpHive(FILE* out, std::string* error);

}  // namespace Registry
