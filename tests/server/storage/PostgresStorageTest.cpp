// PostgreSQL specifics: the password of a URI never shows, a database from a newer program is
// refused, several processes' worth of pools migrate once and count login failures together.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "server/storage/PostgresSchema.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/PostgresUri.h"
#include "server/storage/StorageFactory.h"
#include "tests/server/support/PostgresCluster.h"
#include "tests/server/support/RunProgram.h"

namespace {

struct MaskCase {
    const char* uri;
    const char* masked;
};

TEST(PostgresUriTest, ThePasswordIsMaskedWhereverTheUriHoldsIt) {
    const MaskCase cases[] = {
        {"postgresql://app:S3cret@db.example:5432/quellorbit",
         "postgresql://app:***@db.example:5432/quellorbit"},
        {"postgres://app:p%40ss@db/q", "postgres://app:***@db/q"},
        {"postgresql://app@db/q?password=S3cret&sslmode=require",
         "postgresql://app@db/q?password=***&sslmode=require"},
        {"postgresql:///q?host=/run/pg&password=x", "postgresql:///q?host=/run/pg&password=***"},
        {"postgresql://app@db/q", "postgresql://app@db/q"},
        {"postgresql://db:5432/q", "postgresql://db:5432/q"},  // a port is no password
        {"postgresql://%2Frun%2Fpg/q", "postgresql://%2Frun%2Fpg/q"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(MaskPostgresPassword(c.uri), c.masked) << c.uri;
    EXPECT_EQ(PostgresPasswordsOf("postgres://app:p%40ss@db/q"),
              (std::vector<std::string>{"p%40ss", "p@ss"}));
    EXPECT_EQ(ShownDatabase("/var/lib/q/server.sqlite3"), "/var/lib/q/server.sqlite3");
}

TEST(PostgresUriTest, AFailedConnectionNamesTheDatabaseWithoutItsPassword) {
    const std::string uri = "postgresql://app:Horse-Battery-77@%2Fnonexistent-qo-socket/quellorbit";
    std::string error;
    EXPECT_EQ(OpenStorage(uri, &error), nullptr);
    EXPECT_NE(error.find("app:***@"), std::string::npos) << error;
    EXPECT_EQ(error.find("Horse-Battery-77"), std::string::npos) << error;
    // The program's own message, as an admin sees it.
    ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", uri, "user", "list"}, "");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot open the database postgresql://app:***@"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("Horse-Battery-77"), std::string::npos) << result.err;
}

class PostgresStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PostgresCluster::Unavailable().empty()) GTEST_SKIP() << PostgresCluster::Unavailable();
        uri = PostgresCluster::Shared()->CreateDatabase();
    }
    // SQL on the test's own connection (no values: the texts are the test's own).
    void Exec(const std::string& sql) {
        PGconn* conn = PQconnectdb(uri.c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK)
            << PQresultErrorMessage(result);
        PQclear(result);
        PQfinish(conn);
    }
    std::string uri;
};

TEST_F(PostgresStorageTest, ANewerSchemaIsRefused) {
    { PostgresStorage storage(uri); }
    Exec("INSERT INTO schema_version (version, applied_utc) VALUES (99, 0)");
    try {
        PostgresStorage storage(uri);
        ADD_FAILURE() << "a database at version 99 was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos) << error.what();
    }
}

TEST_F(PostgresStorageTest, ServersStartingTogetherMigrateOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            PostgresStorage storage(uri);
            if (storage.SchemaVersion() == kPostgresSchemaVersion) opened++;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(opened.load(), 6);
    PGconn* conn = PQconnectdb(uri.c_str());
    PGresult* rows = PQexec(conn, "SELECT count(*) FROM schema_version");
    EXPECT_EQ(std::string(PQgetvalue(rows, 0, 0)), std::to_string(kPostgresSchemaVersion));
    PQclear(rows);
    PQfinish(conn);
}

TEST_F(PostgresStorageTest, AliasesThatLookedAlikeBeforeTheRuleStayAndBlockNewLookAlikes) {
    { PostgresStorage storage(uri); }
    // Stored without their looks, as version 1 kept them.
    Exec(
        "INSERT INTO account (name, name_key, alias, alias_key, password_hash, created_utc) VALUES "
        "('bob', 'bob', 'Bob', 'bob', 'x', 0), ('eve', 'eve', 'B\xC2\xAD"
        "ob', 'b\xC2\xAD"
        "ob', 'x', 0)");
    PostgresStorage storage(uri);
    auto eve = storage.FindAccountByAlias(
        "B\xC2\xAD"
        "ob");
    ASSERT_TRUE(eve && storage.FindAccountByAlias("Bob"));
    EXPECT_EQ(storage.SetAlias(eve->id,
                               "B\xC2\xAD"
                               "ob"),
              UpdateResult::kUpdated);
    EXPECT_EQ(storage.SetAlias(eve->id, "BOB"), UpdateResult::kAliasTaken);
}

TEST_F(PostgresStorageTest, LookAlikeAliasesGivenByTwoProcessesAtOnceLeaveOne) {
    // Two storages are two processes' pools; each round, every thread asks for a look-alike of
    // one alias at the same moment, and exactly one of them gets it.
    constexpr int kThreads = 8;
    constexpr int kRounds = 4;
    PostgresStorage a(uri), b(uri);
    std::vector<int64_t> ids;
    for (int i = 0; i < kThreads; ++i) {
        Account account;
        account.name = "player" + std::to_string(i);
        account.passwordHash = "x";
        int64_t id = 0;
        ASSERT_EQ(a.CreateAccount(account, &id), CreateResult::kCreated);
        ids.push_back(id);
    }
    for (int round = 0; round < kRounds; ++round) {
        const std::string base = "Round" + std::to_string(round);
        std::atomic<int> ready{0}, given{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                Storage& storage = i % 2 ? static_cast<Storage&>(b) : a;
                std::string alias = i % 3 == 0   ? base
                                    : i % 3 == 1 ? "\xE2\x80\x8B" + base
                                                 : base + "\xC2\xA0";
                ready++;
                while (ready.load() < kThreads) std::this_thread::yield();
                if (storage.SetAlias(ids[i], alias) == UpdateResult::kUpdated) given++;
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(given.load(), 1) << base;
        for (int64_t id : ids) a.SetAlias(id, "");
    }
}

TEST_F(PostgresStorageTest, FailuresArrivingAtTwoProcessesAtOnceStillLock) {
    // Two storages are two processes' pools. Rounds of `kThreshold` failures of one key, sent
    // all at once from both: each round must end locked, by exactly one of its failures.
    constexpr int kThreshold = 12;
    constexpr int kRounds = 5;
    PostgresStorage a(uri), b(uri);
    for (int round = 0; round < kRounds; ++round) {
        const std::string key = "user:round" + std::to_string(round);
        std::atomic<int> locks{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreshold; ++i) {
            threads.emplace_back([&, i] {
                Storage& storage = i % 2 == 0 ? static_cast<Storage&>(a) : b;
                while (!go.load()) std::this_thread::yield();
                if (storage.RecordLoginFailure(key, 1796126400, 600, kThreshold, 900) != 0) locks++;
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(locks.load(), 1) << key;
        EXPECT_EQ(a.LockedUntil(key, 1796126400), 1796126400 + 900) << key;
    }
}

TEST_F(PostgresStorageTest, AttemptsArrivingAtTwoProcessesAtOnceAreCountedNoFurtherThanTheLimit) {
    // Forty attempts sharing two keys (one name from one address, and the address) from both
    // processes at once: exactly the threshold of the tighter key is counted, the others are
    // refused; the attempts hold their keys in different orders, and none waits forever.
    constexpr int kAttempts = 40;
    constexpr int kThreshold = 5;
    PostgresStorage a(uri), b(uri);
    std::atomic<int> counted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i) {
        threads.emplace_back([&, i] {
            Storage& storage = i % 2 == 0 ? static_cast<Storage&>(a) : b;
            std::vector<Storage::AttemptLimit> limits = {{"user:bob\n10.0.0.1", kThreshold, 600, 900},
                                                         {"addr:10.0.0.1", 20, 600, 900}};
            if (i % 3 == 0) std::swap(limits[0], limits[1]);
            while (!go.load()) std::this_thread::yield();
            if (storage.BeginAttempt(i + 1, limits, 1796126400).untilUtc == 0) counted++;
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counted.load(), kThreshold);
}

TEST_F(PostgresStorageTest, AServerRestartCostsNoRequest) {
    // The pooled connections die with the restart; reads and writes afterwards find them lost
    // while idle and run on new ones.
    PostgresStorage storage(uri);
    Account account;
    account.name = "bob";
    account.passwordHash = "x";
    int64_t bob = 0;
    ASSERT_EQ(storage.CreateAccount(account, &bob), CreateResult::kCreated);
    PostgresCluster::Shared()->Restart();
    EXPECT_TRUE(storage.FindAccountByName("bob"));
    PostgresCluster::Shared()->Restart();
    EXPECT_EQ(storage.SetAlias(bob, "Bob"), UpdateResult::kUpdated);
    EXPECT_EQ(storage.FindAccountById(bob)->alias, "Bob");
}

TEST_F(PostgresStorageTest, ADeadlockedTransactionIsRunAgain) {
    // The test's own transaction holds the name's lock row and then asks for the advisory lock
    // the storage's failure count holds while it waits for that row: a deadlock. The storage's
    // session notices it first (its deadlock_timeout is the default 1 s, the test's 30 s), is
    // chosen as the victim, and must run its transaction again once the test's one ends.
    PostgresStorage storage(uri);
    const std::string key = "user:deadlock";
    ASSERT_EQ(storage.RecordLoginFailure(key, 1000, 600, 1, 900), 1900);  // the lock row exists
    PGconn* conn = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    auto exec = [&](const char* sql) {
        PGresult* result = PQexec(conn, sql);
        bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
        return ok;
    };
    ASSERT_TRUE(exec("SET deadlock_timeout = '30s'"));
    ASSERT_TRUE(exec("BEGIN"));
    ASSERT_TRUE(exec("SELECT until_utc FROM login_lock WHERE key = 'user:deadlock' FOR UPDATE"));
    int64_t lockedUntil = 0;
    std::string failure;
    std::thread failing([&] {
        try {
            lockedUntil = storage.RecordLoginFailure(key, 1100, 600, 1, 900);
        } catch (const StorageError& error) {
            failure = error.what();
        }
    });
    // Wait until the storage's transaction waits for the row, then close the circle.
    for (int i = 0; i < 200; ++i) {
        PGresult* waiting = PQexec(conn,
                                   "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                   "AND application_name = 'quellorbit-server'");
        bool found = std::string(PQgetvalue(waiting, 0, 0)) != "0";
        PQclear(waiting);
        if (found) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(exec("SELECT pg_advisory_xact_lock(20571, hashtext('user:deadlock'))"));
    EXPECT_TRUE(exec("ROLLBACK"));
    failing.join();
    PQfinish(conn);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(lockedUntil, 2000);
    EXPECT_EQ(storage.LockedUntil(key, 1100), 2000);
}

}  // namespace
