// ServerHarness: starting and stopping a test server.
#include "tests/server/support/ServerHarness.h"

#include <gtest/gtest.h>

#include "server/accounts/PasswordHasher.h"
#include "tests/server/support/StorageEngines.h"

// Builds a tournament server for one test and takes it down again. The constructor opens the
// engine's storage in a new folder, sends the request log to m_lines and starts the server on the
// manual clock. Accounts and tournaments then go straight into the storage, not through HTTP,
// dated by that same clock. An engine that gives no storage leaves m_server null and m_ok false,
// so Ok() must be checked before the port, the storage or the Add methods are used.
ServerOptions TestServerOptions() {
    ServerOptions options;
    // Port 0 lets the system choose a free port, so servers of several tests can run side by side;
    // Port() tells which.
    options.listen = "127.0.0.1:0";
    options.hashCost = HashCost::Minimum();
    options.http.threads = 4;
    // Every client of a test comes from 127.0.0.1: the lane's bound per address would turn a
    // test's burst of logins into busy replies (the bound has a test of its own).
    options.http.maxHashingPerAddress = 1000;
    // Every game kept in full: the quota's own tests set it small.
    options.protocol.quota.gamesKept = 100000;
    options.protocol.quota.refusedKept = 100000;
    return options;
}

GameVerdict TestChecker(const ReceivedGame& game) {
    // The search is case-sensitive and matches anywhere: "A10/DEAD/" is refused, "A10/dead/" is
    // accepted.
    if (game.log.find("DEAD") != std::string::npos) return {false, "test: dead log"};
    return {true, ""};
}

ServerHarness::ServerHarness(const StorageEngine& engine, const ServerOptions& options, GameChecker checker)
    : m_dir(MakeTempDir(engine.name)) {
    m_storage = engine.open(m_dir);
    if (!m_storage) return;
    m_log.SetSink([this](const std::string& line) {
        // LogLines copies under the same mutex, so a test can read the lines while the server is
        // still logging.
        std::lock_guard<std::mutex> lock(m_linesMutex);
        m_lines.push_back(line);
    });
    m_server = std::make_unique<TournamentServer>(*m_storage, m_clock, std::move(checker), options, &m_log);
    std::string error;
    m_ok = m_server->Start(&error);
    EXPECT_TRUE(m_ok) << error;
}

ServerHarness::~ServerHarness() {
    if (m_server) m_server->Stop();
    // The server was built on *m_storage, so it goes first, and the folder goes only after the
    // storage opened in it.
    m_server.reset();
    m_storage.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::vector<std::string> ServerHarness::LogLines() {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    return m_lines;
}

int64_t ServerHarness::AddUser(const std::string& name, const std::string& password, const std::string& alias,
                               bool locked) {
    static const PasswordHasher hasher(HashCost::Minimum());
    Account account;
    account.name = name;
    account.alias = alias;
    account.passwordHash = hasher.Hash(password);
    account.adminLocked = locked;
    account.createdUtc = m_clock.NowUtc();
    int64_t id = 0;
    EXPECT_EQ(m_storage->CreateAccount(account, &id), CreateResult::kCreated) << name;
    return id;
}

int64_t ServerHarness::AddTournament(const std::string& title, int64_t startOffset, int64_t seconds,
                                     uint32_t seed) {
    Tournament tournament;
    tournament.title = title;
    // A negative offset makes a tournament already running: -3600 with 7200 seconds began an hour
    // ago and ends in an hour.
    tournament.startUtc = m_clock.NowUtc() + startOffset;
    tournament.endUtc = tournament.startUtc + seconds;
    tournament.seed = seed;
    return m_storage->CreateTournament(tournament);
}
