// StorageFactory: choosing and opening the storage engine.
#include "server/storage/StorageFactory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "server/storage/PostgresStorage.h"
#include "server/storage/PostgresUri.h"
#include "server/storage/SqliteStorage.h"

// Picks the storage engine from the prefix of a database spec and opens it. Opening and masking
// both rest on this one test, so a spec opened as PostgreSQL is also the kind whose password gets
// masked. The match is case-sensitive and must start at the first character. A StorageError from
// an engine's constructor becomes a null result with its message.
bool IsPostgresSpec(const std::string& spec) {
    return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0;
}

std::string ShownDatabase(const std::string& spec) {
    return IsPostgresSpec(spec) ? MaskPostgresPassword(spec) : spec;
}

std::string DefaultDatabasePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // An empty variable counts as unset, here and for HOME; with neither, the path starts at the
    // working directory.
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return (base / "quellorbit-server" / "server.sqlite3").string();
}

std::unique_ptr<Storage> OpenStorage(const std::string& spec, std::string* error,
                                     const DbSettings& settings) {
    if (IsPostgresSpec(spec)) {
        try {
            return std::make_unique<PostgresStorage>(spec, settings);
        } catch (const StorageError& failure) {
            if (error) *error = failure.what();
            return nullptr;
        }
    }
    std::filesystem::path path(spec);
    if (path.has_parent_path()) {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, and the open below goes ahead
        // either way.
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    try {
        return std::make_unique<SqliteStorage>(spec);
    } catch (const StorageError& failure) {
        if (error) *error = failure.what();
        return nullptr;
    }
}
