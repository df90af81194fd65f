// StorageEngines: the storage engines the server tests run against.
//
// Every engine-dependent suite is parameterised over this list: SQLite, and PostgreSQL on a
// cluster the test process starts itself (PostgresCluster), a new database for every open.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Storage;

struct StorageEngine {
    std::string name;  // a test-name-safe word: "Sqlite"
    // A fresh, empty database; `dir` is a temporary folder the test owns. Null when the engine
    // cannot run here (the test then skips).
    std::function<std::unique_ptr<Storage>(const std::filesystem::path& dir)> open;
    // The files whose bytes hold the data (for the secret scan); empty when not on disk here.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& dir)> files;
    // Why the engine cannot run here (for the skip message); empty when it can.
    std::function<std::string()> unavailable = [] { return std::string(); };
    // The --db value of the database `open` made for `dir` (after it), for what opens its own
    // connections to it (the replay store, the server program).
    std::function<std::string(const std::filesystem::path& dir)> spec = [](const std::filesystem::path&) {
        return std::string();
    };
};

const std::vector<StorageEngine>& StorageEngines();

// For INSTANTIATE_TEST_SUITE_P's name generator.
std::string EngineName(const StorageEngine& engine);
// How GoogleTest shows the parameter: its name.
void PrintTo(const StorageEngine& engine, std::ostream* out);

// A new empty temporary folder, removed by the caller.
std::filesystem::path MakeTempDir(const std::string& tag);
