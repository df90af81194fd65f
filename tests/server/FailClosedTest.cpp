// The lockout fails closed: while the database takes no writes (a full disk, here a storage
// whose writes of the login counts throw as SQLite's do on a full disk), a right password and a
// wrong one are answered alike (SERVER_ERROR), and the failure counted in memory meanwhile is
// written, and counts, once the database takes writes again.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "server/accounts/PasswordHasher.h"
#include "server/storage/SqliteStorage.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

// SQLite whose writes of the login counts fail while `writesFail` is set.
class UnwritableSqlite : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;
    static std::atomic<bool> writesFail;

    AttemptRefusal BeginAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits,
                                int64_t nowUtc) override {
        Check();
        return SqliteStorage::BeginAttempt(attemptId, limits, nowUtc);
    }
    int64_t FailAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits, int64_t nowUtc) override {
        Check();
        return SqliteStorage::FailAttempt(attemptId, limits, nowUtc);
    }
    void PassAttempt(int64_t attemptId, const std::vector<std::string>& clearKeys) override {
        Check();
        SqliteStorage::PassAttempt(attemptId, clearKeys);
    }
    void ClearLoginFailures(const std::string& key) override {
        Check();
        SqliteStorage::ClearLoginFailures(key);
    }
    void RememberAddress(int64_t accountId, const std::string& address, int64_t nowUtc) override {
        Check();
        SqliteStorage::RememberAddress(accountId, address, nowUtc);
    }

private:
    static void Check() {
        if (writesFail.load()) throw StorageError("SQLITE: database or disk is full");
    }
};

std::atomic<bool> UnwritableSqlite::writesFail{false};

StorageEngine UnwritableEngine() {
    StorageEngine engine;
    engine.name = "UnwritableSqlite";
    engine.open = [](const std::filesystem::path& dir) -> std::unique_ptr<Storage> {
        return std::make_unique<UnwritableSqlite>((dir / "server.sqlite3").string());
    };
    engine.files = [](const std::filesystem::path&) { return std::vector<std::filesystem::path>(); };
    return engine;
}

class FailClosedTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnwritableSqlite::writesFail = false;
        harness = std::make_unique<ServerHarness>(UnwritableEngine(), TestServerOptions());
        ASSERT_TRUE(harness->Ok());
        client = std::make_unique<HttpTestClient>(harness->Port());
        harness->AddUser("bob", "bob-password", "Bob");
    }
    void TearDown() override {
        UnwritableSqlite::writesFail = false;
        client.reset();
        harness.reset();
    }
    std::string PostState(const std::string& password) {
        std::string body = "login=bob&pass=" + FormEncode(password) + "&cmd=getTourList&productid=5";
        return GameReplyField(client->Post(body).body, "STATE").value_or("<none>");
    }

    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<HttpTestClient> client;
};

TEST_F(FailClosedTest, WhileFailuresCannotBeWrittenRightAndWrongAreAnsweredAlike) {
    ASSERT_EQ(PostState("bob-password"), "OK");  // known address, password in the cache
    UnwritableSqlite::writesFail = true;
    const uint64_t before = harness->Server().Hasher().Verifications();
    EXPECT_EQ(PostState("guess-1"), "SERVER_ERROR");
    // The cache would say "right", but a failure of the name is not written yet.
    EXPECT_EQ(PostState("bob-password"), "SERVER_ERROR");
    for (int i = 2; i <= 12; ++i) EXPECT_EQ(PostState("guess-" + std::to_string(i)), "SERVER_ERROR");
    EXPECT_EQ(PostState("bob-password"), "SERVER_ERROR");
    // Only the guess counted in memory was verified.
    EXPECT_EQ(harness->Server().Hasher().Verifications() - before, 1u);

    // Once the database takes writes, the failure kept in memory is written first: four more
    // lock the name (from this address).
    UnwritableSqlite::writesFail = false;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PostState("guess"), "LOGIN_FAILED");
    EXPECT_EQ(PostState("bob-password"), "USER_LOCKED");
}

TEST_F(FailClosedTest, AColdLoginDuringTheOutageIsAnsweredAlikeToo) {
    UnwritableSqlite::writesFail = true;
    EXPECT_EQ(PostState("bob-password"), "SERVER_ERROR");
    EXPECT_EQ(PostState("guess"), "SERVER_ERROR");
    UnwritableSqlite::writesFail = false;
    EXPECT_EQ(PostState("bob-password"), "OK");
}

}  // namespace
