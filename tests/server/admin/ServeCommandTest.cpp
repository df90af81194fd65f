// The whole program as README runs it: users and a tournament made with the admin commands,
// `serve` started, the three commands answered over HTTP, one log line per request, SIGTERM
// stops it cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "server/common/Clock.h"
#include "server/storage/SqliteStorage.h"
#include "tests/server/support/GameView.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/RunProgram.h"
#include "tests/server/support/ServeProcess.h"
#include "tests/server/support/StorageEngines.h"

namespace {

// Starts the real server on a port the system picks, talks to it over loopback sockets and checks
// replies, log text, exit status and the database afterwards. The tests share one path: prepare a
// database with admin commands or SqliteStorage, start ServeProcess, wait for the start line, cut
// the port out of it, send requests, then Stop. The wait must come before the port is read,
// because the log holds no port until the server listens. Each test removes its own temporary
// directory at the end.
TEST(ServeCommandTest, ServesTheThreeCommandsAsReadmeSays) {
    auto dir = MakeTempDir("serve");
    std::string db = (dir / "server.sqlite3").string();
    // Captures db by reference and puts it in front of every command, so the users and tournaments
    // made here land in the file that serve opens below.
    auto admin = [&](std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--db", db});
        return RunProgram(QUELLORBIT_SERVER_BINARY, args, input, {"TZ=UTC"});
    };
    ASSERT_EQ(
        admin({"user", "add", "bob", "--alias", "Bob", "--hash-cost", "min"}, "bob-password\n").exitStatus,
        0);
    // Replays are required by default; they are switched off here so that the game sent below,
    // which has no replay, is judged by its log.
    ASSERT_EQ(
        admin({"tour", "add", "--title", "Weekly cup", "--start", "now", "--days", "7", "--replays", "off"})
            .exitStatus,
        0);

    // Port 0 lets the system choose a free port, so tests running side by side cannot collide.
    ServeProcess serve({"--db", db, "serve", "--listen", "127.0.0.1:0", "--hash-cost", "min"});
    ASSERT_TRUE(serve.WaitFor("), database", 10000)) << serve.Text();
    size_t at = serve.Text().find("(port ");
    ASSERT_NE(at, std::string::npos);
    // "(port " has 6 characters, so at + 6 is the first digit; stoi stops at the first character
    // that is no digit and ignores the rest of the line.
    uint16_t port = static_cast<uint16_t>(std::stoi(serve.Text().substr(at + 6)));

    HttpTestClient client(port);
    std::string credentials = "login=bob&pass=bob-password";
    TestReply list = client.Post(credentials + "&cmd=getTourList&productid=5");
    EXPECT_EQ(GameReplyField(list.body, "STATE").value_or("?"), "OK") << list.body;
    EXPECT_NE(list.body.find("1#|Weekly cup#|"), std::string::npos) << list.body;
    TestReply game =
        client.Post(credentials + "&cmd=setTourGame&tour=1&score=10&log=&time=0.000100&productid=5");
    EXPECT_EQ(GameReplyField(game.body, "STATE").value_or("?"), "GAME_INVALID") << game.body;  // empty log
    TestReply table = client.Post(credentials + "&cmd=getTourTable&tour=1&productid=5");
    EXPECT_EQ(GameReplyField(table.body, "STATE").value_or("?"), "OK") << table.body;
    // The log line may be written just after the reply has arrived, so it is waited for. The
    // requests went out one after another, so once the last one is logged, the two before it can
    // be checked without waiting.
    EXPECT_TRUE(serve.WaitFor("getTourTable user=bob state=OK", 5000)) << serve.Text();
    EXPECT_NE(serve.Text().find("getTourList user=bob state=OK"), std::string::npos);
    EXPECT_NE(serve.Text().find("setTourGame user=bob state=GAME_INVALID"), std::string::npos);
    // Each request carried the password in its body, so this makes sure that no log line repeats
    // it.
    EXPECT_EQ(serve.Text().find("bob-password"), std::string::npos);

    EXPECT_EQ(serve.Stop(), 0) << serve.Text();
    EXPECT_NE(serve.Text().find("stopping"), std::string::npos);
    // The refused game was stored all the same, and the admin command finds it after the server
    // has gone.
    ProgramResult submissions = admin({"submissions"});
    EXPECT_NE(submissions.out.find("GAME_INVALID"), std::string::npos) << submissions.out;
    std::filesystem::remove_all(dir);
}

TEST(ServeCommandTest, KeepRefusedPrunesOldRefusedGamesMaxLogBoundsTheLogAndTalliesAreListed) {
    auto dir = MakeTempDir("serve");
    std::string db = (dir / "server.sqlite3").string();
    int64_t now = SystemClock().NowUtc();
    {
        // The block closes this connection before serve opens the file.
        SqliteStorage storage(db);
        Account account{0, "bob", "Bob", "$argon2id$fake", false, now};
        int64_t bob = 0;
        storage.CreateAccount(account, &bob);
        // The quota is set so that of two like games in the same period one is kept as a row and
        // the other only adds to a tally. The four games below come in two pairs, three days and
        // one hour old, so two rows remain.
        GameQuota quota{3600, 60, 1};
        for (int64_t age : {3 * 86400, 3 * 86400, 3600, 3600}) {
            Submission game;
            game.tourId = 1;
            game.accountId = bob;
            game.accountName = "bob";
            game.log = "A1/";
            game.logDigest = "0123456789abcdef0123";
            game.receivedUtc = now - age;
            game.state = "GAME_INVALID";
            game.reason = "refused";
            storage.RecordGame(game, false, quota);
        }
        ASSERT_EQ(storage.CountSubmissions(0), 2);
    }
    // 0 days is outside the range for --keep-refused, so the program ends with 2 instead of
    // serving, and the rows prepared above are untouched.
    EXPECT_EQ(
        RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", db, "serve", "--keep-refused", "0"}, "").exitStatus, 2);
    // Keeping refused games for 2 days separates the pairs: those of three days ago are past it,
    // those of an hour ago are not.
    ServeProcess serve(
        {"--db", db, "serve", "--listen", "127.0.0.1:0", "--keep-refused", "2", "--max-log", "100"});
    ASSERT_TRUE(serve.WaitFor("), database", 10000)) << serve.Text();
    size_t at = serve.Text().find("(port ");
    ASSERT_NE(at, std::string::npos);
    HttpTestClient client(static_cast<uint16_t>(std::stoi(serve.Text().substr(at + 6))));
    // 101 characters are one more than --max-log allows. The password is wrong too, yet the reply
    // speaks of the log, so its length is checked before the login.
    TestReply longLog =
        client.Post("login=bob&pass=x&cmd=setTourGame&tour=1&score=1&log=" + std::string(101, '9') +
                    "&time=0.1&productid=5");
    EXPECT_NE(
        longLog.body.find("STATE=BAD_REQUEST%REASON=log is longer than any game writes (at most 100 bytes)"),
        std::string::npos)
        << longLog.body;
    EXPECT_EQ(serve.Stop(), 0) << serve.Text();
    // The games and the tally of three days ago went; the hour-old ones stay.
    SqliteStorage storage(db);
    EXPECT_EQ(storage.CountSubmissions(0), 1);
    ASSERT_EQ(storage.ListSubmissionTallies(10).size(), 1u);
    ProgramResult listed = RunProgram(QUELLORBIT_SERVER_BINARY, {"--db", db, "submissions"}, "", {"TZ=UTC"});
    EXPECT_NE(listed.out.find("Counted, not kept"), std::string::npos) << listed.out;
    // The digest was stored with 20 characters and is listed with its first 16, followed by two
    // spaces and the reason.
    EXPECT_NE(listed.out.find("0123456789abcdef  refused"), std::string::npos) << listed.out;
    std::filesystem::remove_all(dir);
}

TEST(ServeCommandTest, ListensOnLocalhostAndOnEveryAddressWithoutAHost) {
    auto dir = MakeTempDir("serve");
    for (const char* listen : {"localhost:0", ":0"}) {
        // Both rounds use the same database file, which works because each server is stopped
        // before the next one starts.
        ServeProcess serve({"--db", (dir / "a.sqlite3").string(), "serve", "--listen", listen});
        ASSERT_TRUE(serve.WaitFor("), database", 10000)) << listen << serve.Text();
        size_t at = serve.Text().find("(port ");
        ASSERT_NE(at, std::string::npos);
        HttpTestClient client(static_cast<uint16_t>(std::stoi(serve.Text().substr(at + 6))));
        EXPECT_EQ(client.Send("GET", "/", "").status, 200) << listen;  // reached on 127.0.0.1
        EXPECT_EQ(serve.Stop(), 0) << serve.Text();
    }
    std::filesystem::remove_all(dir);
}

TEST(ServeCommandTest, AnAddressInUseIsAFailure) {
    auto dir = MakeTempDir("serve");
    ServeProcess first({"--db", (dir / "a.sqlite3").string(), "serve", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(first.WaitFor("), database", 10000)) << first.Text();
    size_t at = first.Text().find("(port ");
    std::string port = std::to_string(std::stoi(first.Text().substr(at + 6)));
    // The second server gets a database of its own, so the port held by the first is the only
    // thing they can quarrel over. The arguments are valid, hence status 1 and not 2.
    ProgramResult second =
        RunProgram(QUELLORBIT_SERVER_BINARY,
                   {"--db", (dir / "b.sqlite3").string(), "serve", "--listen", "127.0.0.1:" + port}, "");
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
    EXPECT_EQ(first.Stop(), 0) << first.Text();
    std::filesystem::remove_all(dir);
}

// SIGTERM with password checks queued on the hashing lane: each request received is answered
// (the last ones with Connection: close), a connection that sent nothing is closed, new
// connections are refused, and the process exits 0 well within --drain-timeout.
TEST(ServeCommandTest, SigtermAnswersTheRequestsInFlightThenExits) {
    auto dir = MakeTempDir("serve");
    std::string db = (dir / "server.sqlite3").string();
    ASSERT_EQ(RunProgram(QUELLORBIT_SERVER_BINARY,
                         {"--db", db, "user", "add", "bob", "--alias", "Bob", "--hash-cost", "interactive"},
                         "bob-password\n")
                  .exitStatus,
              0);
    // One hashing thread and no cache: every login waits its turn for a full argon2id.
    ServeProcess serve({"--db", db, "serve", "--listen", "127.0.0.1:0", "--hashing-threads", "1",
                        "--verify-cache", "0", "--drain-timeout", "20s"});
    ASSERT_TRUE(serve.WaitFor("), database", 10000)) << serve.Text();
    size_t at = serve.Text().find("(port ");
    uint16_t port = static_cast<uint16_t>(std::stoi(serve.Text().substr(at + 6)));

    constexpr int kInFlight = 10;
    const std::string body = "login=bob&pass=bob-password&cmd=getTourList&productid=5";
    // Written by hand to control the exact bytes. HTTP/1.1 keeps a connection open unless told
    // otherwise, and no Connection header is sent, so a "Connection: close" in a reply is the
    // server's own decision.
    const std::string request =
        "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: test\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<int> sockets;
    // Each request has its own connection, so all ten can be waiting at once instead of queueing
    // behind one another on a single socket.
    for (int i = 0; i < kInFlight; ++i) {
        sockets.push_back(ConnectLoopback(port));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_TRUE(SendAll(sockets.back(), request));
    }
    int silent = ConnectLoopback(port);
    ASSERT_GE(silent, 0);
    usleep(150 * 1000);  // the requests are read; most wait on the lane
    // Taken before the signal, so the time limits below include all of the shutdown.
    int64_t signalled = NowMs();
    serve.Terminate();

    // Refused soon: the listening socket is closed, not merely left unaccepted.
    bool refused = false;
    // The signal is handled a moment after it is sent, so early attempts may still connect. They
    // are closed and tried again every 10 ms, for at most 3 seconds.
    while (!refused && NowMs() - signalled < 3000) {
        int late = ConnectLoopback(port);
        refused = late < 0;
        if (late >= 0) close(late);
        if (!refused) usleep(10 * 1000);
    }
    EXPECT_TRUE(refused);

    int closedAfterReply = 0;
    // Every request was sent before the signal, so each must get a full reply and then see its
    // connection closed by the server; a reply alone is not enough.
    for (int fd : sockets) {
        bool closed = false;
        std::string reply = ReadUntilClosed(fd, 15000, &closed);
        close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_NE(reply.find("STATE=OK"), std::string::npos) << reply;
        // Replies that went out before the signal need not carry the header, so it is counted
        // rather than demanded of each one.
        if (reply.find("Connection: close") != std::string::npos) ++closedAfterReply;
    }
    EXPECT_GT(closedAfterReply, 0);  // some were still on the lane when the signal came
    bool silentClosed = false;
    // The connection that never sent a request must end without a single byte, not with an error
    // reply.
    EXPECT_EQ(ReadUntilClosed(silent, 5000, &silentClosed), "");
    EXPECT_TRUE(silentClosed);
    close(silent);

    // The signal was already sent by Terminate; Stop is used here for the exit status.
    EXPECT_EQ(serve.Stop(), 0) << serve.Text();
    // 20000 ms is the --drain-timeout given above, so the server must have ended because its work
    // was done and not because time ran out; the log check that follows confirms it.
    EXPECT_LT(NowMs() - signalled, 20000);
    EXPECT_EQ(serve.Text().find("the drain took over"), std::string::npos) << serve.Text();
    std::filesystem::remove_all(dir);
}

}  // namespace
