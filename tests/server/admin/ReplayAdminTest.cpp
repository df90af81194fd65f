// The admin's side of replays: a tournament's mode (tour add --replays, tour replays), the
// counts (tour show, submissions --state), and serve's check of its verifier.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/server/support/RunProgram.h"
#include "tests/server/support/ServeProcess.h"
#include "tests/server/support/StorageEngines.h"

namespace {

// Checks replay settings through the installed binary, with a new database file for each test. The
// first test uses commands that end by themselves and reads back what they stored through tour
// show. The second starts serve as a background process, waits for its start line, reads its log
// and stops it. Counts stay at zero throughout, as no game is ever sent.
class ReplayAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("replay-admin");
        db = (dir / "server.sqlite3").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db});
        return RunProgram(QUELLORBIT_SERVER_BINARY, args, "", {"TZ=UTC"});
    }
    std::filesystem::path dir;
    std::string db;
};

TEST_F(ReplayAdminTest, ModesAreSetShownAndChanged) {
    ProgramResult added = Run({"tour", "add", "--title", "Cup", "--start", "now", "--days", "7"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_NE(added.out.find(", replays required"), std::string::npos) << added.out;  // the default
    // An unknown mode is refused while the arguments are read, so no second tournament is added
    // and the id 1 used below stays the only one.
    ProgramResult wrong =
        Run({"tour", "add", "--title", "Cup", "--start", "now", "--days", "7", "--replays", "some"});
    EXPECT_EQ(wrong.exitStatus, 2);
    EXPECT_NE(wrong.err.find("--replays must be required, preferred or off"), std::string::npos) << wrong.err;

    ProgramResult shown = Run({"tour", "show", "1"});
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_NE(shown.out.find("replays required: 0 pending, 0 verified, 0 refused, 0 unverifiable"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(Run({"tour", "replays", "1", "preferred"}).exitStatus, 0);
    EXPECT_NE(Run({"tour", "show", "1"}).out.find("replays preferred"), std::string::npos);
    // A word that is no mode is a usage error with 2, while a well-formed id that does not exist
    // fails with 1.
    EXPECT_EQ(Run({"tour", "replays", "1", "maybe"}).exitStatus, 2);
    EXPECT_EQ(Run({"tour", "show", "9"}).exitStatus, 1);

    ProgramResult states = Run({"submissions", "--state"});
    ASSERT_EQ(states.exitStatus, 0) << states.err;
    EXPECT_NE(states.out.find("Replays: 0 pending, 0 verified, 0 refused, 0 unverifiable"), std::string::npos)
        << states.out;
}

TEST_F(ReplayAdminTest, ServeSaysWhichVersionItsVerifierVerifiesAndGoesOnWithoutOne) {
    {
        ServeProcess serve({"--db", db, "serve", "--listen", "127.0.0.1:0", "--verifier",
                            QUELLORBIT_STAND_IN_VERIFIER, "--verifiers", "2"});
        // The line about the verifier is expected to be in the log by the time the start line
        // appears, so Text can be searched straight after this wait.
        EXPECT_TRUE(serve.WaitFor("), database", 10000)) << serve.Text();
        EXPECT_NE(serve.Text().find("verifying replays of quellorbit 9.9.9-test with " +
                                    std::string(QUELLORBIT_STAND_IN_VERIFIER) + " (2 workers"),
                  std::string::npos)
            << serve.Text();
        EXPECT_EQ(serve.Stop(), 0);
    }
    {
        // An absolute path with nothing behind it only costs a line in the log: the server still
        // starts and still stops with 0.
        ServeProcess serve(
            {"--db", db, "serve", "--listen", "127.0.0.1:0", "--verifier", "/nonexistent/quellorbit"});
        EXPECT_TRUE(serve.WaitFor("), database", 10000)) << serve.Text();
        EXPECT_NE(serve.Text().find("the verifier /nonexistent/quellorbit does not run"), std::string::npos)
            << serve.Text();
        EXPECT_EQ(serve.Stop(), 0);
    }
    // A relative path is different from a missing program: it is refused as a usage error before
    // serving starts, which is why Run, which waits for the end, can be used here.
    ProgramResult relative = Run({"serve", "--verifier", "quellorbit"});
    EXPECT_EQ(relative.exitStatus, 2);
    EXPECT_NE(relative.err.find("--verifier must be an absolute path"), std::string::npos) << relative.err;
}

}  // namespace
