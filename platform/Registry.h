// Registry: the hive of keys and values that holds every lasting setting and score.
//
// Provides a small registry in the manner of the handheld's: keys form a tree under one root,
// HKEY_CURRENT_USER, with names compared case-insensitively (a Unicode case fold, not only
// ASCII); values are REG_DWORD (4 bytes) or REG_SZ (UTF-16 code units, no terminator, so the
// byte size is twice the character count); subkeys and values enumerate by name,
// case-insensitively. Every operation is one transaction, committed (and synced) before it
// returns, so an acknowledged write survives a crash or a power cut.
//
// The hive is one SQLite database file: $XDG_DATA_HOME/quellorbit/registry.sqlite3
// (~/.local/share/quellorbit/registry.sqlite3 without the variable) unless SetHivePath chose
// another. It is opened on first use and closed at exit. A file that is not a hive (not a
// database, damaged, foreign schema) is never overwritten: it is renamed to
// "<file>.damaged-<n>", one "REGISTRY: ..." line on standard error names both files, and a
// fresh hive takes its place.
//
// Leaves out: other roots, security, value types other than REG_DWORD and REG_SZ, volatile
// keys, notifications.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Registry {

// Predefined root key handles; only the current user's root exists.
using RootKey = uint32_t;
constexpr RootKey kCurrentUser = 0x80000001u;  // HKEY_CURRENT_USER

// Value types.
constexpr uint32_t kRegSz = 1;     // REG_SZ
constexpr uint32_t kRegDword = 4;  // REG_DWORD

// Result codes, with the numbers of the handheld's error codes.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kNotFound = 2;           // no such key or value
constexpr Result kInvalidParameter = 87;  // bad root, name, type or size
constexpr Result kMoreData = 234;         // the value does not fit the buffer; size tells its size
constexpr Result kNoMoreItems = 259;      // enumeration past the last subkey
constexpr Result kKeyHasChildren = 1020;  // delete of a key that still has subkeys
constexpr Result kFail = 1006;            // the hive cannot be read or written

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

// --- Values -----------------------------------------------------------------------------------

// Reads a value. `type` (may be null) receives its type. On entry *size is the buffer size in
// bytes; on return it is the value's size. A null `data` only asks for type and size. When the
// buffer is too small: kMoreData, nothing copied.
Result QueryValue(Key key, std::u16string_view name, uint32_t* type, void* data, uint32_t* size);
// Writes (creates or replaces) a value: kRegDword of exactly 4 bytes or kRegSz of an even size.
Result SetValue(Key key, std::u16string_view name, uint32_t type, const void* data, uint32_t size);
// Deletes a value; kNotFound when it does not exist.
Result DeleteValue(Key key, std::u16string_view name);

// --- The hive file ----------------------------------------------------------------------------

// Chooses the hive file (closing an open hive first). Empty: back to the default location.
void SetHivePath(const std::string& path);
// The file in use, or to be used on first access.
std::string HivePath();
// Opens the hive now (it also opens on first use). False when only an in-memory hive could be
// had (the file could neither be opened nor moved aside); the game then runs without storing.
bool OpenHive();
// Closes the hive; the next operation opens it again.
void CloseHive();
// Runs SQLite's full integrity check on the hive; true when it reports "ok". `report` (may be
// null) receives the first line of the check's answer.
bool CheckHive(std::string* report);
// Prints every value, one line each: key path TAB value name TAB REG_DWORD|REG_SZ TAB value.
// Paths start with HKEY_CURRENT_USER; keys depth-first in enumeration order, each key's values
// by name before its subkeys; DWORDs in unsigned decimal; strings in UTF-8 with backslash, tab,
// newline (and NUL) written as \\, \t, \n (and \0). An empty hive prints nothing.
void DumpHive(FILE* out);

}  // namespace Registry
