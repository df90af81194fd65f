// ServerHarness: a running tournament server for one test, on a free loopback port.
//
// Storage from the engine under test, a ManualClock the test moves, a game checker that
// accepts every log except those holding "DEAD" (the game checks have their own tests), the
// cheapest password hashes, and the request log captured line by line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/app/TournamentServer.h"
#include "server/common/Clock.h"
#include "server/http/RequestLog.h"
#include "server/storage/Storage.h"

struct StorageEngine;

// 2026-12-01 12:00:00 UTC: where the tests' clock starts.
constexpr int64_t kTestEpoch = 1796126400;

// Options with test-sized defaults (min hash cost, 4 threads, every game kept in full).
ServerOptions TestServerOptions();

// Accepts every log but one that holds "DEAD" (refused with the reason "test: dead log").
GameVerdict TestChecker(const ReceivedGame& game);

class ServerHarness {
public:
    ServerHarness(const StorageEngine& engine, const ServerOptions& options = TestServerOptions(),
                  GameChecker checker = TestChecker);
    ~ServerHarness();

    bool Ok() const { return m_ok; }  // false: the engine cannot run here
    Storage& Db() { return *m_storage; }
    ManualClock& Clock() { return m_clock; }
    uint16_t Port() const { return m_server->Port(); }
    TournamentServer& Server() { return *m_server; }
    const std::filesystem::path& Dir() const { return m_dir; }
    std::vector<std::string> LogLines();

    // Adds an account (password hashed at the cheapest cost); gives its id.
    int64_t AddUser(const std::string& name, const std::string& password, const std::string& alias,
                    bool locked = false);
    // Adds a tournament starting `startOffset` seconds from the clock's now, lasting `seconds`.
    int64_t AddTournament(const std::string& title, int64_t startOffset, int64_t seconds, uint32_t seed = 77);

private:
    std::filesystem::path m_dir;
    ManualClock m_clock{kTestEpoch};
    std::unique_ptr<Storage> m_storage;
    RequestLog m_log{nullptr};
    std::unique_ptr<TournamentServer> m_server;
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
    bool m_ok = false;
};
