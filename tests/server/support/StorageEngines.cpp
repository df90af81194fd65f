// StorageEngines: SQLite and PostgreSQL for the tests.
#include "tests/server/support/StorageEngines.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <ostream>

#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "tests/server/support/PostgresCluster.h"

const std::vector<StorageEngine>& StorageEngines() {
    static const std::vector<StorageEngine> engines = {
        {"Sqlite",
         [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
             return std::make_unique<SqliteStorage>((dir / "server.sqlite3").string());
         },
         [](const std::filesystem::path& dir) {
             return std::vector<std::filesystem::path>{dir / "server.sqlite3", dir / "server.sqlite3-wal"};
         }},
        {"Postgres",
         [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
             PostgresCluster* cluster = PostgresCluster::Shared();
             if (!cluster) return nullptr;
             // One database per test folder, so opening again finds the same data.
             static std::mutex mutex;
             static std::map<std::filesystem::path, std::string> databases;
             std::string uri;
             {
                 std::lock_guard<std::mutex> lock(mutex);
                 auto found = databases.find(dir);
                 if (found == databases.end())
                     found = databases.emplace(dir, cluster->CreateDatabase()).first;
                 uri = found->second;
             }
             return std::make_unique<PostgresStorage>(uri);
         },
         [](const std::filesystem::path&) {
             PostgresCluster* cluster = PostgresCluster::Shared();
             return cluster ? cluster->DataFiles() : std::vector<std::filesystem::path>{};
         },
         [] { return PostgresCluster::Unavailable(); }},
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
