// StorageEngines: SQLite (and, when it lands, PostgreSQL) for the tests.
#include "tests/server/support/StorageEngines.h"

#include <unistd.h>

#include <atomic>
#include <ostream>

#include "server/storage/SqliteStorage.h"

const std::vector<StorageEngine>& StorageEngines() {
    static const std::vector<StorageEngine> engines = {
        {"Sqlite",
         [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
             return std::make_unique<SqliteStorage>((dir / "server.sqlite3").string());
         },
         [](const std::filesystem::path& dir) {
             return std::vector<std::filesystem::path>{dir / "server.sqlite3", dir / "server.sqlite3-wal"};
         }},
    };
    return engines;
}

std::string EngineName(const StorageEngine& engine) {
    return engine.name;
}

void PrintTo(const StorageEngine& engine, std::ostream* out) {
    *out << engine.name;
}

std::filesystem::path MakeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("qo-server-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
