// The admin commands, run as the installed program is: exit statuses, messages, the password
// from standard input's first line (never from the command line), local times with their zone.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/storage/SqliteStorage.h"
#include "tests/server/support/RunProgram.h"
#include "tests/server/support/StorageEngines.h"

namespace {

// Runs the server binary as a child process on a fresh database path and judges it by exit status,
// printed text and what is then stored. Each test has its own temporary directory, so ids start
// from 1 and a command sees just what the same test wrote before it. Run puts --db in front and
// sets the zone to UTC; tests that need another zone or another place for --db call RunProgram
// themselves. The statuses keep one rule: 0 for done, 1 for a well-formed request that failed, 2
// for arguments the program cannot accept.
class AdminCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("admin");
        db = (dir / "server.sqlite3").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // args is taken by value, so putting --db in front changes a copy; the tables of cases below
    // can still print their own arguments in a failure message.
    ProgramResult Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--db", db});
        // The fixed zone makes printed times, and times given to --start, independent of the
        // machine the test runs on.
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
                                                                               {"unlock-address", "--help"},
                                                                               {"user", "add", "--help"},
                                                                               {"tour", "add", "--help"}}) {
        // Called without --db: help has to work before any database is named, and it goes to
        // standard output with status 0, while the usage text for bad arguments goes to standard
        // error with status 2.
        ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, args, "");
        EXPECT_EQ(result.exitStatus, 0) << args[0];
        EXPECT_NE(result.out.find("Usage: quellorbit-server"), std::string::npos) << args[0];
    }
}

TEST_F(AdminCliTest, BadArgumentsExitWithTwoAndSayWhy) {
    // Several rows sit just past a limit: 65 bytes for a name of at most 64, 3651 days for 3650,
    // and 4294967296, which is 2^32 and one more than 32 bits hold. 0.0001 days is 8.64 seconds,
    // under the minute that 0.0007 (60.48 seconds) stands for. The names with bytes C2 A0 and C2
    // 85 are valid UTF-8 for a no-break space and a control character, while FF can occur nowhere
    // in UTF-8.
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
        // The sign-up page's rule for names, word for word.
        {{"user", "add", " bob"}, "the user name starts or ends with a space"},
        {{"user", "add", "bob\xC2\xA0 "}, "the user name starts or ends with a space"},
        {{"user", "add", "bob\tby"}, "the user name holds a control character"},
        {{"user", "add", "bob\xC2\x85"}, "the user name holds a control character"},
        {{"user", "add", "b\xFFob"}, "the user name is not UTF-8 text"},
        {{"user", "add", std::string(65, 'b')}, "the user name is longer than 64 bytes"},
        {{"user", "alias", "bob"}, "usage: user alias"},
        {{"tour", "add", "--title", "Cup", "--days", "7"}, "needs --start"},
        {{"tour", "add", "--title", "C#p", "--start", "now", "--days", "7"}, "the title holds '#'"},
        {{"tour", "add", "--title", "Cup", "--start", "2026-13-01 10:00", "--days", "7"}, "--start must be"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "-1"}, "--days must be"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "0"},
         "--days must be a number of days from 0.0007 (a minute) to 3650"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "0.0001"}, "from 0.0007 (a minute)"},
        {{"tour", "add", "--title", "Cup", "--start", "now", "--days", "3651"}, "to 3650"},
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
        {{"serve", "--listen", "8080"},
         "--listen '8080' has no :PORT (give HOST:PORT, localhost:PORT or :PORT)"},
        {{"serve", "--listen", "example.org:80"}, "not a numeric address or localhost"},
        {{"serve", "--listen", ":70000"}, "no port from 0 to 65535"},
    };
    // Each row is a process of its own, and the message is looked for as a part of standard error,
    // so a row may give just the words that tell its cause from the others.
    for (const Case& c : cases) {
        ProgramResult result = Run(c.args);
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        EXPECT_EQ(result.exitStatus, 2) << joined << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << joined << "\n" << result.err;
    }
}

TEST_F(AdminCliTest, UsersFromAddToLock) {
    // The input has a second line on purpose: the password ends at the first line break, and
    // "rest" must neither join it nor make the command fail.
    ProgramResult added =
        Run({"user", "add", "bob", "--alias", "Bob", "--hash-cost", "min"}, "bob-password\nrest\n");
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_EQ(added.out, "user bob added\n");
    // Names that differ only in case count as the same user. The password is long enough, so the
    // taken name is what is left to refuse, with 1 because the arguments themselves are well
    // formed.
    EXPECT_EQ(Run({"user", "add", "BOB", "--hash-cost", "min"}, "other-password\n").exitStatus, 1);
    // An alias is checked against those in use without regard to case too: "bob" is refused while
    // bob is shown as "Bob".
    EXPECT_EQ(
        Run({"user", "add", "ann", "--alias", "bob", "--hash-cost", "min"}, "ann-password\n").exitStatus, 1);
    // "short" has 5 characters, under the least length of 8. The rule is applied to what was read
    // from standard input, so it is a failure with 1 and not a usage error.
    ProgramResult shortPassword = Run({"user", "add", "cy", "--hash-cost", "min"}, "short\n");
    EXPECT_EQ(shortPassword.exitStatus, 1);
    EXPECT_NE(shortPassword.err.find("at least 8"), std::string::npos);
    EXPECT_EQ(Run({"user", "add", "dee", "--hash-cost", "min"}, "").exitStatus, 1);  // no line at all
    EXPECT_EQ(Run({"user", "alias", "bob", "Bobby"}).exitStatus, 0);
    EXPECT_EQ(Run({"user", "alias", "nobody", "X"}).exitStatus, 1);
    EXPECT_EQ(Run({"user", "lock", "bob"}).exitStatus, 0);
    // The list has to show the new alias and who set the lock, so it must run after the alias
    // change and before the unlock below.
    ProgramResult list = Run({"user", "list"});
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_NE(list.out.find("bob"), std::string::npos);
    EXPECT_NE(list.out.find("Bobby"), std::string::npos);
    EXPECT_NE(list.out.find("by admin"), std::string::npos);
    EXPECT_EQ(Run({"user", "unlock", "bob"}).exitStatus, 0);
    {
        // bob is logged in to the web pages; the new password logs him out there.
        SqliteStorage storage(db);
        // The storage lives in a block of its own, so this connection is closed before the next
        // command opens the same file. The session is given the largest possible end, so when it
        // is missing later, it was removed and had not simply run out.
        storage.CreateSession({"bob-session", storage.FindAccountByName("bob")->id, 0, INT64_MAX});
    }
    EXPECT_EQ(Run({"user", "passwd", "bob", "--hash-cost", "min"}, "new-password\n").exitStatus, 0);
    // A new connection reads what the passwd command left in the file, not anything this process
    // still holds.
    EXPECT_FALSE(SqliteStorage(db).FindSession("bob-session", 1));
    EXPECT_EQ(Run({"user", "alias", "bob", "--clear"}).exitStatus, 0);
    // What is stored: the hash of the first line, nothing of the password in plain text.
    SqliteStorage storage(db);
    auto bob = storage.FindAccountByName("bob");
    ASSERT_TRUE(bob);
    // --clear leaves an empty alias, not the earlier "Bobby" or "Bob"; the unlock further up is
    // what the adminLocked check reads back.
    EXPECT_EQ(bob->alias, "");
    EXPECT_FALSE(bob->adminLocked);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(bob->passwordHash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(bob->passwordHash.find("new-password"), std::string::npos);
}

TEST_F(AdminCliTest, TournamentsInLocalTimeAndSeries) {
    // Calls RunProgram directly because Run would set the zone to UTC, and this case is about a
    // start given in Berlin time. The title also carries a two-byte UTF-8 letter, which must be
    // accepted as it is.
    ProgramResult added = RunProgram(QUELLORBIT_SERVER_BINARY,
                                     {"--db", db, "tour", "add", "--title", "Sp\xC3\xA4ti Cup", "--start",
                                      "2030-06-01 18:00", "--days", "7", "--seed", "1234"},
                                     "", {"TZ=Europe/Berlin"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_NE(added.out.find("tournament 1 added"), std::string::npos);
    EXPECT_NE(added.out.find("2030-06-01 18:00 CEST to 2030-06-08 18:00 CEST, seed 1234"), std::string::npos)
        << added.out;
    EXPECT_EQ(added.err, "");  // a start ahead: no warning
    SqliteStorage storage(db);
    auto tour = storage.FindTournament(1);
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->startUtc, 1906560000);  // 16:00 UTC: Berlin is UTC+2 in June
    // Seven days of 86400 seconds make 604800, so the printed end falls on the same hour a week
    // later; no clock change lies between these two dates.
    EXPECT_EQ(tour->endUtc - tour->startUtc, 7 * 86400);
    // The seed given on the command line must be stored unchanged, as it was printed.
    EXPECT_EQ(tour->seed, 1234u);
    // The same time read in UTC.
    ProgramResult listed = Run({"tour", "list", "--all"});
    // The zone only affects reading and printing: what was 18:00 CEST when added is listed as
    // 16:00 UTC from the same stored second.
    EXPECT_NE(listed.out.find("2030-06-01 16:00 UTC"), std::string::npos) << listed.out;
    // This becomes tournament 2, the first of series 1, and its follower is created along with it
    // or by the next command as tournament 3. The checks below rely on these numbers, so another
    // tournament added before this point would shift them.
    ProgramResult series =
        Run({"tour", "add", "--title", "Daily", "--start", "now", "--days", "1", "--repeat", "daily"});
    ASSERT_EQ(series.exitStatus, 0) << series.err;
    EXPECT_NE(series.out.find("first of series"), std::string::npos);
    ProgramResult running = Run({"tour", "list"});
    EXPECT_NE(running.out.find("every 1d"), std::string::npos) << running.out;
    EXPECT_NE(running.out.find("upcoming"), std::string::npos) << running.out;  // the next of the series
    // A tournament that has no games yet still has a table, so this is a success; an id that does
    // not exist is a failure.
    EXPECT_EQ(Run({"tour", "table", "1"}).exitStatus, 0);
    EXPECT_EQ(Run({"tour", "table", "99"}).exitStatus, 1);
    // Ending the series' running tournament names what went with it.
    ProgramResult ended = Run({"tour", "end", "2"});
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_NE(ended.out.find("tournament 2 ended at "), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("series 1 ended"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("removed the series' upcoming tournament 3 ("), std::string::npos) << ended.out;
    // The follower must be gone from the database itself, not just named in the message, or the
    // ended series would still leave a tournament to play.
    EXPECT_FALSE(SqliteStorage(db).FindTournament(3));
    // Ending twice is harmless and reports success. The second run must not speak of the series,
    // since that was ended, and its follower removed, by the first.
    ProgramResult again = Run({"tour", "end", "2"});
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_NE(again.out.find("tournament 2 had ended already"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("series"), std::string::npos) << again.out;
    // Tournament 1 starts in 2030, so it is ended while still ahead; the message gives its start
    // in the zone of this command, UTC, not the one it was added in.
    ProgramResult early = Run({"tour", "end", "1"});
    EXPECT_NE(early.out.find("tournament 1 ended before its start (2030-06-01 16:00 UTC)"), std::string::npos)
        << early.out;
    EXPECT_EQ(Run({"tour", "end", "99"}).exitStatus, 1);
    EXPECT_EQ(Run({"submissions"}).exitStatus, 0);
    EXPECT_EQ(Run({"submissions", "--tour", "1", "--limit", "5"}).exitStatus, 0);
}

TEST_F(AdminCliTest, AStartInThePastIsTakenWithAWarning) {
    int64_t now = SystemClock().NowUtc();
    // "YYYY-MM-DDTHH:MM" in UTC, the zone the commands run in here.
    auto minute = [](int64_t utc) { return FormatUtcIso(utc).substr(0, 16); };
    // The tournaments last one day. A start an hour ago leaves 23 hours to play, so it is running;
    // a start three days ago ended two days ago, so it is over. With a daily repeat only the first
    // tournament is over, and the warning has to say that the series goes on.
    struct Case {
        std::string start;
        std::vector<std::string> more;
        const char* warning;  // empty: none
    } cases[] = {
        {"now", {}, ""},
        {minute(now - 3600), {}, "warning: the start is in the past: the tournament is running already"},
        {minute(now - 3 * 86400), {}, "warning: the start is in the past: the tournament is over already"},
        {minute(now - 3 * 86400),
         {"--repeat", "daily"},
         "the series' first tournament is over already (the series goes on with the next)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"tour", "add", "--title", "Cup", "--start", c.start, "--days", "1"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        ProgramResult result = Run(args);
        // A start in the past is a warning on standard error, never a refusal, so the status stays
        // 0 in every row.
        EXPECT_EQ(result.exitStatus, 0) << c.start << result.err;
        // The row without a warning needs its own branch: searching for an empty string succeeds
        // in any text, so find would pass even if a warning had been printed.
        if (*c.warning == '\0') {
            EXPECT_EQ(result.err, "") << c.start;
        } else {
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << c.start << "\n" << result.err;
        }
    }
}

TEST_F(AdminCliTest, DbMayFollowTheCommand) {
    ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, {"tour", "list", "--db", db}, "", {"TZ=UTC"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Even a command that only lists creates the database file, which also shows that the --db
    // after the command was the one used.
    EXPECT_TRUE(std::filesystem::exists(db));
    // Given both before and after the command, --db is refused with 2, even though the two values
    // are the same.
    EXPECT_EQ(RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", db, "tour", "list", "--db", db}, "").exitStatus,
              2);
}

TEST_F(AdminCliTest, AnUnopenableDatabaseIsAFailureNotAUsageError) {
    // No directory can be made under /proc, not even by root, so opening this path fails for
    // whoever runs the test.
    ProgramResult result =
        RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", "/proc/no/such/place/db", "user", "list"}, "", {});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot open the database"), std::string::npos) << result.err;
    // A database named by a postgresql URL that cannot be opened ends the same way, with 1; only
    // the status is checked, because the message depends on the connection.
    EXPECT_EQ(
        RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", "postgresql://x/y", "user", "list"}, "").exitStatus, 1);
}

}  // namespace

namespace {

TEST_F(AdminCliTest, UnlockAddressEndsThatAddressLockOnly) {
    // The failures are recorded and the locks read back at this one fixed time, so the checks do
    // not depend on when the test runs.
    const int64_t now = 1796126400;
    {
        SqliteStorage storage(db);
        storage.RecordLoginFailure("addr:10.0.0.7", now, 600, 1, 900);
        storage.RecordLoginFailure("addr:2001:db8::7", now, 600, 1, 900);
        storage.RecordLoginFailure("addr:10.0.0.8", now, 600, 1, 900);
    }
    // Any spelling of the address finds its one key.
    ProgramResult v4 = Run({"unlock-address", "::ffff:10.0.0.7"});
    EXPECT_EQ(v4.exitStatus, 0) << v4.err;
    EXPECT_NE(v4.out.find("address 10.0.0.7 unlocked"), std::string::npos) << v4.out;
    // Capital letters and the written-out zero group are normalised as well, so 2001:DB8:0::7
    // finds the key of 2001:db8::7.
    EXPECT_EQ(Run({"unlock-address", "2001:DB8:0::7"}).exitStatus, 0);
    SqliteStorage storage(db);
    EXPECT_EQ(storage.LockedUntil("addr:10.0.0.7", now), 0);
    EXPECT_EQ(storage.LockedUntil("addr:2001:db8::7", now), 0);
    // 0 means not locked, so a value above 0 here shows that the neighbouring address kept its
    // lock.
    EXPECT_GT(storage.LockedUntil("addr:10.0.0.8", now), 0);
    for (std::vector<std::string> bad :
         std::vector<std::vector<std::string>>{{"unlock-address"},
                                               {"unlock-address", "host.example"},
                                               {"unlock-address", "10.0.0.1", "10.0.0.2"}}) {
        // No address, a host name and two addresses are all usage errors: names are not looked up,
        // and one call unlocks one address.
        EXPECT_EQ(Run(bad).exitStatus, 2) << bad.back();
    }
}

TEST_F(AdminCliTest, ABadTrustedProxyIsAUsageError) {
    // A prefix of 40 is longer than the 32 bits of an IPv4 address; a host name and an empty value
    // are not addresses at all.
    for (const char* value : {"10.0.0.0/40", "proxy.example", ""}) {
        // The listen address is valid, so the proxy value is the one thing left to refuse, and it
        // must be refused before serving begins, since serve would otherwise keep running.
        ProgramResult result = Run({"serve", "--listen", "127.0.0.1:0", "--trusted-proxy", value});
        EXPECT_EQ(result.exitStatus, 2) << value;
        EXPECT_NE(result.err.find("--trusted-proxy"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Run({"serve", "--trusted-proxy"}).exitStatus, 2);
    EXPECT_EQ(Run({"serve", "--drain-timeout", "soon"}).exitStatus, 2);
}

}  // namespace
