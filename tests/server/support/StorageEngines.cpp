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

namespace {

// One PostgreSQL database per test folder, so opening again finds the same data; empty when
// no cluster runs here.
std::string PostgresUriFor(const std::filesystem::path& dir) {
    PostgresCluster* cluster = PostgresCluster::Shared();
    if (!cluster) return {};
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::string> databases;
    // Held over both the lookup and the creation, so two threads asking for the same folder cannot
    // make two databases for it.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = databases.find(dir);
    // CreateDatabase runs before the entry is added: if it throws, the map is unchanged and the
    // next call tries again.
    if (found == databases.end()) found = databases.emplace(dir, cluster->CreateDatabase()).first;
    return found->second;
}

}  // namespace

// The table is built once and lives until the process ends, so references to its entries stay
// valid. Each entry gives, in order, the name, how to open the storage, its data files, why it
// cannot run (empty when it can) and where its data is: a file path for SQLite, a URI for
// PostgreSQL.
const std::vector<StorageEngine>& StorageEngines() {
    static const std::vector<StorageEngine> engines = {
        {"Sqlite",
         [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
             return std::make_unique<SqliteStorage>((dir / "server.sqlite3").string());
         },
         [](const std::filesystem::path& dir) {
             // In write-ahead mode SQLite keeps recent commits in the -wal file until a
             // checkpoint. Neither path is checked for existence here.
             return std::vector<std::filesystem::path>{dir / "server.sqlite3", dir / "server.sqlite3-wal"};
         },
         [] { return std::string(); },
         [](const std::filesystem::path& dir) { return (dir / "server.sqlite3").string(); }},
        {"Postgres",
         [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
             std::string uri = PostgresUriFor(dir);
             // A null storage makes ServerHarness report Ok() false, and ProtocolFixture then
             // skips the test.
             if (uri.empty()) return nullptr;
             return std::make_unique<PostgresStorage>(uri);
         },
         [](const std::filesystem::path&) {
             PostgresCluster* cluster = PostgresCluster::Shared();
             // These are the files of the whole shared cluster, other tests' databases included,
             // which is why the folder is not used.
             return cluster ? cluster->DataFiles() : std::vector<std::filesystem::path>{};
         },
         [] { return PostgresCluster::Unavailable(); },
         [](const std::filesystem::path& dir) { return PostgresUriFor(dir); }},
    };
    return engines;
}

std::string EngineName(const StorageEngine& engine) {
    return engine.name;
}

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// object's raw bytes.
void PrintTo(const StorageEngine& engine, std::ostream* out) {
    *out << engine.name;
}

std::filesystem::path MakeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    // The pid keeps processes apart and the counter keeps calls apart: qo-server-Sqlite-4242-0,
    // then qo-server-Sqlite-4242-1.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("qo-server-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Pids come round again, so a folder left by an earlier run may have this name; its old data
    // must not be opened.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
