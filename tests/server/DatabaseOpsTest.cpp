// Running on PostgreSQL as the operators' notes say: the documented set-up (an ordinary role
// over TCP with a password) runs the admin commands and the server; a locked series or row
// never holds a request past the lock time-out; the pool stays within --db-pool and lets idle
// connections go; /healthz and /readyz on both engines, /readyz failing within its bound when
// PostgreSQL stops answering.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"
#include "server/storage/PostgresDb.h"
#include "server/storage/PostgresStorage.h"
#include "tests/server/support/GameView.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/PostgresCluster.h"
#include "tests/server/support/RealGame.h"
#include "tests/server/support/RunProgram.h"
#include "tests/server/support/ServeProcess.h"
#include "tests/server/support/ServerHarness.h"
#include "tests/server/support/StorageEngines.h"

namespace {

using Clock = std::chrono::steady_clock;

// The real game, sent 5.0026 days into its tournament.
constexpr const char* kRealDays = RealGame::kDays;
const char* const kRealLog = RealGame::kLog;

// The role's password as the set-up in the notes gives it.
constexpr const char* kDocumentedPassword = "change-this-password";

int64_t LowestScoreOfRealLog() {
    ScoreLogReader reader;
    EXPECT_TRUE(reader.Read(kRealLog));
    int64_t levels = 0;
    for (const ScoreLogEntry& e : reader.Entries()) levels += e.code == ScoreLogReader::kLevelStart ? 1 : 0;
    return ScoreBound::Min(levels);
}

// The statements of the notes' first ```sql block, one by one.
std::vector<std::string> DocumentedSetUpStatements() {
    std::ifstream file(std::string(QUELLORBIT_SOURCE_DIR) + "/docs/server-scaling.md");
    std::stringstream text;
    text << file.rdbuf();
    std::string doc = text.str();
    size_t begin = doc.find("```sql\n");
    if (begin == std::string::npos) return {};
    begin += 7;
    std::string block = doc.substr(begin, doc.find("```", begin) - begin);
    std::vector<std::string> statements;
    std::stringstream lines(block);
    for (std::string statement; std::getline(lines, statement, ';');) {
        size_t first = statement.find_first_not_of(" \n");
        if (first != std::string::npos) statements.push_back(statement.substr(first));
    }
    return statements;
}

// "YYYY-MM-DD HH:MM" in UTC.
std::string MinuteText(int64_t utc) {
    time_t at = static_cast<time_t>(utc);
    tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

TEST(DatabaseSetUpTest, TheDocumentedSetUpRunsTheServerAsAPlainRoleOverTcp) {
    auto cluster = PostgresCluster::Own(ClusterAccess::kSocketAndLoopbackPassword);
    if (!cluster) GTEST_SKIP() << PostgresCluster::Unavailable();
    std::vector<std::string> statements = DocumentedSetUpStatements();
    ASSERT_FALSE(statements.empty());
    for (const std::string& statement : statements)
        ASSERT_EQ(cluster->Exec("postgres", statement), "") << statement;
    ASSERT_EQ(cluster->Exec("postgres",
                            "DO $$ BEGIN IF (SELECT rolsuper OR rolcreaterole OR rolcreatedb FROM pg_roles "
                            "WHERE rolname = 'quellorbit') THEN RAISE 'privileged role'; END IF; END $$"),
              "");

    // The password in a pgpass file, as the notes advise; TCP to the loopback asks for it.
    std::filesystem::path dir = MakeTempDir("dbsetup");
    std::filesystem::path passFile = dir / "pgpass";
    std::string port = std::to_string(cluster->Port());
    std::ofstream(passFile) << "127.0.0.1:" << port << ":quellorbit:quellorbit:" << kDocumentedPassword
                            << "\n";
    chmod(passFile.c_str(), 0600);
    const std::vector<std::string> env = {"PGPASSFILE=" + passFile.string(), "TZ=UTC"};
    const std::string uri = "postgresql://quellorbit@127.0.0.1:" + port + "/quellorbit?sslmode=disable";
    auto run = [&](const std::vector<std::string>& words, const std::string& input = "") {
        std::vector<std::string> args = {"--db", uri};
        args.insert(args.end(), words.begin(), words.end());
        return RunProgram(QUELLORBIT_SERVER_BINARY, args, input, env);
    };

    // The tournament began 5.1 days ago and lasts seven, so the real game's date falls in it;
    // its seed is the one the real game was played with (its levels' seeds come from it).
    int64_t start = std::time(nullptr) / 60 * 60 - 5 * 86400 - 8640;
    ProgramResult added = run({"tour", "add", "--title", "Crowd", "--start", MinuteText(start), "--days", "7",
                               "--seed", std::to_string(RealGame::kSeed), "--replays", "off"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    ProgramResult user =
        run({"user", "add", "player1", "--alias", "P1", "--hash-cost", "min"}, "secret-one\n");
    ASSERT_EQ(user.exitStatus, 0) << user.err;
    ProgramResult listed = run({"tour", "list"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("Crowd"), std::string::npos) << listed.out;

    ServeProcess server({"--db", uri, "serve", "--listen", "127.0.0.1:0", "--hash-cost", "min", "--quiet"},
                        env);
    uint16_t serving = server.WaitForPort(20000);
    ASSERT_NE(serving, 0) << server.Text();
    HttpTestClient client(serving);
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 200);
    TestReply game = client.Post("login=player1&pass=secret-one&cmd=setTourGame&tour=1&score=" +
                                 std::to_string(LowestScoreOfRealLog()) + "&log=" + kRealLog +
                                 "&time=" + kRealDays + "&productid=5");
    EXPECT_EQ(GameReplyField(game.body, "STATE").value_or(""), "OK")
        << game.body << game.error << server.Text();
    EXPECT_EQ(server.Stop(), 0) << server.Text();
    ProgramResult table = run({"tour", "table", "1"});
    EXPECT_NE(table.out.find("P1"), std::string::npos) << table.out << table.err;

    // A wrong password is refused, and the refusal does not show it.
    ProgramResult refused = RunProgram(
        QUELLORBIT_SERVER_BINARY,
        {"--db", "postgresql://quellorbit:Wrong-Pass-91@127.0.0.1:" + port + "/quellorbit", "tour", "list"},
        "");
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err.find("Wrong-Pass-91"), std::string::npos) << refused.err;
    std::filesystem::remove_all(dir);
}

class DatabaseBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PostgresCluster::Unavailable().empty()) GTEST_SKIP() << PostgresCluster::Unavailable();
        uri = PostgresCluster::Shared()->CreateDatabase();
        holder = PQconnectdb(uri.c_str());
        ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    }
    void TearDown() override {
        if (holder) PQfinish(holder);
    }
    // Runs SQL on the test's own connection (the other party of the locks).
    void Hold(const char* sql) {
        PGresult* result = PQexec(holder, sql);
        EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(result);
        PQclear(result);
    }
    // The server's connections to this database now.
    int64_t ServerBackends() {
        PGresult* result = PQexec(holder,
                                  "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                  "AND application_name = 'quellorbit-server'");
        int64_t count = PQresultStatus(result) == PGRES_TUPLES_OK
                            ? std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10)
                            : -1;
        PQclear(result);
        return count;
    }

    std::string uri;
    PGconn* holder = nullptr;
};

TEST_F(DatabaseBoundsTest, ALockedSeriesIsSkippedAndALockWaitEndsAtTheLockTimeOut) {
    DbSettings settings;
    settings.lockTimeoutSeconds = 1;
    PostgresStorage storage(uri, settings);
    int64_t now = std::time(nullptr);
    Series daily;
    daily.title = "Daily";
    daily.durationSeconds = 86400;
    daily.periodSeconds = 86400;
    int64_t first = storage.CreateSeries(daily, now - 3600, 5, nullptr);
    auto seed = [] { return 7u; };

    // A transaction holding the series (a process lost in the middle of advancing it): the
    // list's advance leaves the series alone and the list answers.
    Hold("BEGIN");
    Hold("SELECT id FROM series FOR UPDATE");
    EXPECT_EQ(storage.AdvanceSeries(now, now + 7 * 86400, seed), 0);
    EXPECT_EQ(storage.ListTournaments(now, now + 7 * 86400).size(), 1u);

    // A statement that must wait for a row lock gives up at the lock time-out.
    Hold("SELECT id FROM tournament FOR UPDATE");
    auto before = Clock::now();
    std::string state;
    try {
        storage.EndTournament(first, now);
    } catch (const PostgresError& error) {
        state = error.SqlState();
    }
    EXPECT_EQ(state, "55P03");  // lock_not_available
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
    Hold("COMMIT");

    // Released, the series is advanced by the next call.
    EXPECT_GE(storage.AdvanceSeries(now, now + 7 * 86400, seed), 1);
}

TEST_F(DatabaseBoundsTest, AConnectionEndsALongStatementAndATransactionLeftOpen) {
    DbSettings settings;
    settings.statementTimeoutSeconds = 1;
    settings.idleInTransactionSeconds = 1;
    PostgresDb db(uri, settings);
    std::string state;
    try {
        db.Run("SELECT pg_sleep(5)");
    } catch (const PostgresError& error) {
        state = error.SqlState();
    }
    EXPECT_EQ(state, "57014");  // query_canceled
    EXPECT_TRUE(db.Reusable());

    // A transaction its client stopped talking in is ended by PostgreSQL, locks and all.
    db.Run("BEGIN");
    db.Run("SELECT pg_advisory_xact_lock(42)");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_THROW(db.Run("SELECT 1"), PostgresError);
    EXPECT_FALSE(db.Reusable());
}

TEST_F(DatabaseBoundsTest, OverHttpAHeldSeriesLeavesTheListAndALockWaitIsAServerError) {
    StorageEngine engine{
        .name = "Postgres",
        .open = [this](const std::filesystem::path&) -> std::unique_ptr<Storage> {
            DbSettings settings;
            settings.lockTimeoutSeconds = 1;
            return std::make_unique<PostgresStorage>(uri, settings);
        },
        .files = [](const std::filesystem::path&) { return std::vector<std::filesystem::path>(); }};
    ServerHarness harness(engine);
    ASSERT_TRUE(harness.Ok());
    harness.AddUser("bob", "bob-password", "Bob");
    int64_t tour = harness.AddTournament("cup", -86400, 7 * 86400);
    Series daily;
    daily.title = "Daily";
    daily.durationSeconds = 86400;
    daily.periodSeconds = 86400;
    harness.Db().CreateSeries(daily, kTestEpoch - 3600, 5, nullptr);
    HttpTestClient client(harness.Port());
    auto state = [](const TestReply& reply) {
        return GameReplyField(reply.body, "STATE").value_or(reply.error);
    };

    Hold("BEGIN");
    Hold("SELECT id FROM series FOR UPDATE");
    EXPECT_EQ(state(client.Post("login=bob&pass=bob-password&cmd=getTourList&productid=5")), "OK");
    // A game's insert checks its tournament's key, which waits for the row's lock.
    Hold(("SELECT id FROM tournament WHERE id = " + std::to_string(tour) + " FOR UPDATE").c_str());
    const std::string game = "login=bob&pass=bob-password&cmd=setTourGame&tour=" + std::to_string(tour) +
                             "&score=500&log=A1/&time=0.5&productid=5";
    EXPECT_EQ(state(client.Post(game)), "SERVER_ERROR");
    Hold("COMMIT");
    EXPECT_EQ(state(client.Post(game)), "OK");
}

TEST_F(DatabaseBoundsTest, APoolOfTwoNeverHoldsMoreBackendsAndLetsIdleOnesGo) {
    DbSettings settings;
    settings.poolMax = 2;
    settings.poolIdleSeconds = 1;
    PostgresStorage storage(uri, settings);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                try {
                    storage.ListAllTournaments();
                    storage.CountPlayers(1);
                } catch (const StorageError&) {
                    failures++;
                }
            }
        });
    }
    int64_t most = 0;
    std::thread watcher([&] {
        while (!done.load()) most = std::max(most, ServerBackends());
    });
    for (auto& thread : threads) thread.join();
    done = true;
    watcher.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);

    // Idle for longer than a second, they are closed.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (ServerBackends() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ServerBackends(), 0);
}

class HealthTest : public ::testing::TestWithParam<StorageEngine> {};

TEST_P(HealthTest, TheProcessAndItsDatabaseAnswer) {
    ServerHarness harness(GetParam());
    if (!harness.Ok()) GTEST_SKIP() << GetParam().unavailable();
    HttpTestClient client(harness.Port());
    TestReply live = client.Send("GET", "/healthz", "");
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(live.body, "ok\n");
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, HealthTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// The postmaster's process id, from the first line of its pid file.
pid_t PostmasterOf(const PostgresCluster& cluster) {
    std::ifstream file(cluster.Dir() / "data" / "postmaster.pid");
    long pid = 0;
    file >> pid;
    return static_cast<pid_t>(pid);
}

TEST(ReadinessTest, ReadyzFailsWithinItsBoundWhenPostgresStopsAnswering) {
    auto cluster = PostgresCluster::Own(ClusterAccess::kSocketOnly);
    if (!cluster) GTEST_SKIP() << PostgresCluster::Unavailable();
    std::string uri = cluster->CreateDatabase();
    StorageEngine engine{
        .name = "Postgres",
        .open = [&](const std::filesystem::path&) -> std::unique_ptr<Storage> {
            return std::make_unique<PostgresStorage>(uri);
        },
        .files = [](const std::filesystem::path&) { return std::vector<std::filesystem::path>(); }};
    ServerHarness harness(engine);
    ASSERT_TRUE(harness.Ok());
    HttpTestClient client(harness.Port());
    ASSERT_EQ(client.Send("GET", "/readyz", "").status, 200);

    // A postmaster that takes connections but never answers: the check gives up at its bound.
    pid_t postmaster = PostmasterOf(*cluster);
    ASSERT_GT(postmaster, 0);
    ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
    auto before = Clock::now();
    long hung = client.Send("GET", "/readyz", "").status;
    auto waited = Clock::now() - before;
    kill(postmaster, SIGCONT);
    EXPECT_EQ(hung, 503);
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 200);

    // Stopped altogether: not ready, while the process itself still is alive.
    cluster->Stop();
    EXPECT_EQ(client.Send("GET", "/readyz", "").status, 503);
    EXPECT_EQ(client.Send("GET", "/healthz", "").status, 200);
}

}  // namespace
