// The admin commands, run as the installed program is: exit statuses, messages, the password
// from standard input's first line (never from the command line), local times.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/storage/SqliteStorage.h"
#include "tests/server/support/RunProgram.h"
#include "tests/server/support/StorageEngines.h"

namespace {

class AdminCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("admin");
        db = (dir / "server.sqlite3").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    ProgramResult Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--db", db});
        return RunProgram(QUELLORBIT_SERVER_BINARY, args, input, {"TZ=UTC"});
    }
    std::filesystem::path dir;
    std::string db;
};

TEST_F(AdminCliTest, HelpForEveryCommand) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--help"},
                                                                               {"serve", "--help"},
                                                                               {"user", "--help"},
                                                                               {"tour", "--help"},
                                                                               {"submissions", "--help"},
                                                                               {"user", "add", "--help"},
                                                                               {"tour", "add", "--help"}}) {
        ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, args, "");
        EXPECT_EQ(result.exitStatus, 0) << args[0];
        EXPECT_NE(result.out.find("Usage: quellorbit-server"), std::string::npos) << args[0];
    }
}

TEST_F(AdminCliTest, BadArgumentsExitWithTwoAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "Usage"},
        {{"frobnicate"}, "unknown command"},
        {{"user"}, "needs a subcommand"},
        {{"user", "fly"}, "unknown user subcommand"},
        {{"user", "add"}, "usage: user add"},
        {{"user", "add", "bob", "--alias"}, "--alias needs a value"},
        {{"user", "add", "bob", "--alias", "50%"}, "the alias holds '%'"},
        {{"user", "add", "bob", "--alias", "<b>"}, "the alias holds '<'"},
        {{"user", "add", "bob", "--password", "x"}, "unknown option --password"},
        {{"user", "add", " bob"}, "the user name starts or ends with a space"},
        {{"user", "alias", "bob"}, "usage: user alias"},
        {{"tour", "add", "--title", "Cup", "--days", "7"}, "needs --start"},
        {{"tour", "add", "--title", "C#p", "--start", "now", "--days", "7"}, "the title holds '#'"},
        {{"tour", "add", "--title", "Cup", "--start", "2026-13-01 10:00", "--days", "7"}, "--start must be"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "-1"}, "--days must be"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "7", "--repeat", "daily"},
         "--repeat must be at least --days"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "1", "--repeat", "monthly"},
         "--repeat must be daily"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "1", "--seed", "4294967296"},
         "--seed"},
        {{"tour", "table", "x"}, "tournament id"},
        {{"tour", "end"}, "usage: tour end"},
        {{"submissions", "--tour", "0"}, "--tour"},
        {{"serve", "--idle-timeout", "soon"}, "--idle-timeout must be a duration"},
        {{"serve", "--lockout-failures", "0"}, "--lockout-failures must be"},
        {{"serve", "extra"}, "serve takes no words"},
        {{"serve", "--db-pool", "0"}, "--db-pool must be a number"},
        {{"serve", "--db-lock-timeout", "0s"}, "--db-lock-timeout must be a duration"},
    };
    for (const Case& c : cases) {
        ProgramResult result = Run(c.args);
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        EXPECT_EQ(result.exitStatus, 2) << joined << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << joined << "\n" << result.err;
    }
}

TEST_F(AdminCliTest, UsersFromAddToLock) {
    ProgramResult added =
        Run({"user", "add", "bob", "--alias", "Bob", "--hash-cost", "min"}, "bob-password\nrest\n");
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_EQ(added.out, "user bob added\n");
    EXPECT_EQ(Run({"user", "add", "BOB", "--hash-cost", "min"}, "other-password\n").exitStatus, 1);
    EXPECT_EQ(
        Run({"user", "add", "ann", "--alias", "bob", "--hash-cost", "min"}, "ann-password\n").exitStatus, 1);
    ProgramResult shortPassword = Run({"user", "add", "cy", "--hash-cost", "min"}, "short\n");
    EXPECT_EQ(shortPassword.exitStatus, 1);
    EXPECT_NE(shortPassword.err.find("at least 8"), std::string::npos);
    EXPECT_EQ(Run({"user", "add", "dee", "--hash-cost", "min"}, "").exitStatus, 1);  // no line at all
    EXPECT_EQ(Run({"user", "alias", "bob", "Bobby"}).exitStatus, 0);
    EXPECT_EQ(Run({"user", "alias", "nobody", "X"}).exitStatus, 1);
    EXPECT_EQ(Run({"user", "lock", "bob"}).exitStatus, 0);
    ProgramResult list = Run({"user", "list"});
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_NE(list.out.find("bob"), std::string::npos);
    EXPECT_NE(list.out.find("Bobby"), std::string::npos);
    EXPECT_NE(list.out.find("by admin"), std::string::npos);
    EXPECT_EQ(Run({"user", "unlock", "bob"}).exitStatus, 0);
    {
        // bob is logged in to the web pages; the new password logs him out there.
        SqliteStorage storage(db);
        storage.CreateSession({"bob-session", storage.FindAccountByName("bob")->id, 0, INT64_MAX});
    }
    EXPECT_EQ(Run({"user", "passwd", "bob", "--hash-cost", "min"}, "new-password\n").exitStatus, 0);
    EXPECT_FALSE(SqliteStorage(db).FindSession("bob-session", 1));
    EXPECT_EQ(Run({"user", "alias", "bob", "--clear"}).exitStatus, 0);
    // What is stored: the hash of the first line, nothing of the password in plain text.
    SqliteStorage storage(db);
    auto bob = storage.FindAccountByName("bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->alias, "");
    EXPECT_FALSE(bob->adminLocked);
    EXPECT_EQ(bob->passwordHash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(bob->passwordHash.find("new-password"), std::string::npos);
}

TEST_F(AdminCliTest, TournamentsInLocalTimeAndSeries) {
    ProgramResult added = RunProgram(QUELLORBIT_SERVER_BINARY,
                                     {"--db", db, "tour", "add", "--title", "Sp\xC3\xA4ti Cup", "--start",
                                      "2030-06-01 18:00", "--days", "7", "--seed", "1234"},
                                     "", {"TZ=Europe/Berlin"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_NE(added.out.find("tournament 1 added"), std::string::npos);
    EXPECT_NE(added.out.find("2030-06-01 18:00 to 2030-06-08 18:00, seed 1234"), std::string::npos)
        << added.out;
    SqliteStorage storage(db);
    auto tour = storage.FindTournament(1);
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->startUtc, 1906560000);  // 16:00 UTC: Berlin is UTC+2 in June
    EXPECT_EQ(tour->endUtc - tour->startUtc, 7 * 86400);
    EXPECT_EQ(tour->seed, 1234u);
    // The same time read in UTC.
    ProgramResult listed = Run({"tour", "list", "--all"});
    EXPECT_NE(listed.out.find("2030-06-01 16:00"), std::string::npos) << listed.out;
    ProgramResult series =
        Run({"tour", "add", "--title", "Daily", "--start", "now", "--days", "1", "--repeat", "daily"});
    ASSERT_EQ(series.exitStatus, 0) << series.err;
    EXPECT_NE(series.out.find("first of series"), std::string::npos);
    ProgramResult running = Run({"tour", "list"});
    EXPECT_NE(running.out.find("every 1d"), std::string::npos) << running.out;
    EXPECT_NE(running.out.find("upcoming"), std::string::npos) << running.out;  // the next of the series
    EXPECT_EQ(Run({"tour", "table", "1"}).exitStatus, 0);
    EXPECT_EQ(Run({"tour", "table", "99"}).exitStatus, 1);
    EXPECT_EQ(Run({"tour", "end", "2"}).exitStatus, 0);
    EXPECT_EQ(Run({"tour", "end", "99"}).exitStatus, 1);
    EXPECT_EQ(Run({"submissions"}).exitStatus, 0);
    EXPECT_EQ(Run({"submissions", "--tour", "1", "--limit", "5"}).exitStatus, 0);
}

TEST_F(AdminCliTest, DbMayFollowTheCommand) {
    ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, {"tour", "list", "--db", db}, "", {"TZ=UTC"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", db, "tour", "list", "--db", db}, "").exitStatus,
              2);
}

TEST_F(AdminCliTest, AnUnopenableDatabaseIsAFailureNotAUsageError) {
    ProgramResult result =
        RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", "/proc/no/such/place/db", "user", "list"}, "", {});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot open the database"), std::string::npos) << result.err;
    EXPECT_EQ(
        RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", "postgresql://x/y", "user", "list"}, "").exitStatus, 1);
}

}  // namespace
