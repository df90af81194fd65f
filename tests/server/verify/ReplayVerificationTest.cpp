// Replays end to end: the protocol's replay commands, the verifier pool running the stand-in
// verifier as a child process, the tables of each mode (protocol, web page, JSON) and the
// replay files. A refused replay never brings its game into a required table; a verifier that
// crashes, hangs or exceeds its limits is killed and the next replay is verified all the same.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/accounts/PasswordHasher.h"
#include "server/app/TournamentServer.h"
#include "server/common/Clock.h"
#include "server/verify/Base64Url.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"
#include "server/verify/VerifierPool.h"
#include "tests/server/support/GameView.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/ServerHarness.h"
#include "tests/server/support/StorageEngines.h"

namespace {

constexpr uint32_t kSeed = 77;

// The stand-in's replay of a game (see tests/server/verifier/StandInVerifier.cpp).
std::string FakeReplay(int64_t tour, uint32_t seed, int64_t score, const std::string& log,
                       const std::string& extra = "", const std::string& version = "9.9.9-test") {
    return "QOFAKE\ntournament=" + std::to_string(tour) + "\nseed=" + std::to_string(seed) +
           "\nscore=" + std::to_string(score) + "\nlog=" + log + "\nversion=" + version + "\n" + extra;
}

class ReplayVerificationTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    static VerifierLimits TestLimits() {
        VerifierLimits limits;
        // Long enough for the CPU limit to strike first on a busy machine.
        limits.timeoutMs = 6000;
        // The "spin" case burns a whole CPU and meets this limit well before the 6 s timeout,
        // whereas "hang" sleeps, uses no CPU time and is left to the timeout.
        limits.cpuSeconds = 1;
        // This is 256 MiB. The "hog" case takes blocks of 64 MiB, so its fourth at the latest
        // cannot fit beside the program itself.
        limits.memoryBytes = int64_t{256} << 20;
        limits.maxOutputBytes = 64 * 1024;
        // Isolation depends on what the machine allows, so the network check below runs only where
        // it is on.
        limits.isolateNetwork = VerifierProcess::CanIsolateNetwork();
        return limits;
    }

    void SetUp() override {
        dir = MakeTempDir("verify");
        storage = GetParam().open(dir);
        // A skip here leaves the server, pool and client null, which TearDown has to cope with.
        if (!storage) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        replays = OpenReplayStore(GetParam().spec(dir));
        limits = TestLimits();
        pool = std::make_unique<VerifierPool>(*replays, *storage, clock,
                                              VerifierProcess(QUELLORBIT_STAND_IN_VERIFIER, limits), 2);
        server =
            std::make_unique<TournamentServer>(*storage, clock, TestChecker, TestServerOptions(), nullptr);
        // The callback holds a plain pointer, so the pool must outlive the server. TearDown keeps
        // to that order.
        VerifierPool* wake = pool.get();
        // The server is given the replay store and the wake callback before it starts to answer
        // requests.
        server->UseReplays(*replays, [wake] { wake->Wake(); });
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        pool->Start();
        client = std::make_unique<HttpTestClient>(server->Port());
        bob = Credentials(AddUser("bob", "Bob"));
        ann = Credentials(AddUser("ann", "Ann"));
    }
    // The pool is stopped first but destroyed only after the server is gone, since a request still
    // being answered may call Wake through the plain pointer. The stores that both use go after
    // them.
    void TearDown() override {
        client.reset();
        if (pool) pool->Stop();
        if (server) server->Stop();
        server.reset();
        pool.reset();
        replays.reset();
        storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string AddUser(const std::string& name, const std::string& alias) {
        // One hasher at the lowest cost serves all the tests, because every test makes two
        // accounts and strong hashing would only slow them down.
        static const PasswordHasher hasher(HashCost::Minimum());
        Account account;
        account.name = name;
        account.alias = alias;
        account.passwordHash = hasher.Hash(name + "-password");
        int64_t id = 0;
        EXPECT_EQ(storage->CreateAccount(account, &id), CreateResult::kCreated);
        return name;
    }
    // The password follows the rule of AddUser, the name plus "-password". The text goes into the
    // form body unescaped, so names must be plain letters.
    static std::string Credentials(const std::string& name) {
        return "login=" + name + "&pass=" + name + "-password";
    }
    int64_t AddTournament(ReplayMode mode, uint32_t seed = kSeed) {
        // The tournament began an hour ago and ends in a day by the manual clock, so it is open
        // whenever a game is sent.
        Tournament tournament{0, "Cup", clock.NowUtc() - 3600, clock.NowUtc() + 86400, seed, 0};
        int64_t id = storage->CreateTournament(tournament);
        replays->SetTournamentMode(id, mode);
        return id;
    }
    TestReply Game(const std::string& who, int64_t tour, int64_t score, const std::string& log) {
        return client->Post(who + "&cmd=setTourGame&tour=" + std::to_string(tour) +
                            "&score=" + std::to_string(score) + "&log=" + log + "&time=0.010000&productid=5");
    }
    TestReply Replay(const std::string& who, int64_t tour, int64_t score, const std::string& bytes) {
        // Base64url uses no character that a form body would need escaped, so the bytes can be
        // appended as they are.
        return client->Post(who + "&cmd=setTourReplay&tour=" + std::to_string(tour) + "&score=" +
                            std::to_string(score) + "&replay=" + EncodeBase64Url(bytes) + "&productid=5");
    }
    // Waits until no replay is pending; false when that takes too long.
    bool AllFinished() {
        // The limit is 400 waits of 50 ms, about 20 s, which leaves room for the 6 s timeout of a
        // hanging verifier. The wait is in real time because the verifier is a real process that
        // the manual clock does not move.
        for (int i = 0; i < 400; ++i) {
            if (replays->Counts(0).pending == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The protocol's table as the game reads it: alias and score per entry.
    std::vector<std::pair<std::string, std::string>> Table(int64_t tour) {
        TestReply reply =
            client->Post(bob + "&cmd=getTourTable&tour=" + std::to_string(tour) + "&productid=5");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& record : GameRecords(reply.body)) {
            // Records with fewer than two fields are not table entries and are passed over.
            if (record.size() >= 2) entries.emplace_back(record[0], record[1]);
        }
        return entries;
    }
    // The reason stored with the latest replay.
    std::string LatestReason() { return replays->ListReplays(0, 1).at(0).reason; }
    std::string LatestState() { return replays->ListReplays(0, 1).at(0).state; }
    // A GET over a raw socket: the whole answer, head and body.
    std::string RawGet(const std::string& path) {
        int fd = ConnectLoopback(server->Port());
        EXPECT_GE(fd, 0);
        // "Connection: close" makes the server end the connection after its answer, and that end
        // is what stops the read loop below.
        SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        std::string answer;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(got));
        close(fd);
        return answer;
    }

    std::filesystem::path dir;
    VerifierLimits limits;
    ManualClock clock{kTestEpoch};
    std::unique_ptr<Storage> storage;
    std::unique_ptr<ReplayStore> replays;
    std::unique_ptr<VerifierPool> pool;
    std::unique_ptr<TournamentServer> server;
    std::unique_ptr<HttpTestClient> client;
    std::string bob;
    std::string ann;
};

TEST_P(ReplayVerificationTest, AVerifiedGameCountsMarkedAndItsReplayCanBeFetched) {
    int64_t tour = AddTournament(ReplayMode::kRequired);
    // The list announces replays once a listed tournament takes them.
    TestReply list = client->Post(bob + "&cmd=getTourList&productid=5");
    EXPECT_EQ(GameReplyField(list.body, "REPLAYS"), "1") << list.body;
    // The comparison is with the start of the body, so the place and order of the fields are
    // checked as well as the value.
    EXPECT_EQ(list.body.find("STATE=OK%ALIAS=Bob%REPLAYS=1%|<br>"), 0u) << list.body;

    ASSERT_EQ(GameReplyField(Game(bob, tour, 500, "B500/").body, "STATE"), "OK");
    EXPECT_TRUE(Table(tour).empty());  // sent, not yet verified: not in a required table
    std::string bytes = FakeReplay(tour, kSeed, 500, "B500/");
    EXPECT_EQ(Replay(bob, tour, 500, bytes).body, "STATE=OK%VERIFY=pending%");
    ASSERT_TRUE(AllFinished());
    EXPECT_EQ(LatestState(), "verified") << LatestReason();
    auto table = Table(tour);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], (std::pair<std::string, std::string>{"Bob", "500"}));

    // Ann asks for Bob's replay: any player may fetch it, by its rank in the table.
    TestReply fetched =
        client->Post(ann + "&cmd=getTourReplay&tour=" + std::to_string(tour) + "&rank=1&productid=5");
    EXPECT_EQ(GameReplyField(fetched.body, "STATE"), "OK");
    EXPECT_EQ(DecodeBase64Url(GameReplyField(fetched.body, "REPLAY").value_or("")), bytes);
    // The table has one entry, so rank 2 has no replay.
    TestReply missing =
        client->Post(ann + "&cmd=getTourReplay&tour=" + std::to_string(tour) + "&rank=2&productid=5");
    EXPECT_EQ(GameReplyField(missing.body, "STATE"), "REPLAY_UNAVAILABLE");

    std::string page = client->Send("GET", "/tournaments/" + std::to_string(tour), "").body;
    std::string address = "/tournaments/" + std::to_string(tour) + "/replays/1.qoreplay";
    EXPECT_NE(page.find("href=\"" + address + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("quellorbit --replay FILE"), std::string::npos);
    std::string json = client->Send("GET", "/tournaments/" + std::to_string(tour) + ".json", "").body;
    EXPECT_NE(json.find("\"replays\":\"required\""), std::string::npos) << json;
    // The JSON gives the same address as the page, which is also where the file is fetched from
    // below.
    EXPECT_NE(json.find("\"verified\":true,\"replay\":\"" + address + "\""), std::string::npos) << json;
    std::string file = RawGet(address);
    EXPECT_NE(file.find("Content-Disposition: attachment; filename=\"quellorbit-" + std::to_string(tour) +
                        "-1.qoreplay\""),
              std::string::npos)
        << file.substr(0, 400);
    // The body starts 4 bytes after the position found, past the blank line. It has to equal the
    // sent replay byte for byte.
    EXPECT_EQ(file.substr(file.find("\r\n\r\n") + 4), bytes);
    EXPECT_NE(client->Send("GET", "/players/Bob", "").body.find(address), std::string::npos);
    EXPECT_EQ(client->Send("GET", "/tournaments/" + std::to_string(tour) + "/replays/2.qoreplay", "").status,
              404);
}

TEST_P(ReplayVerificationTest, ForgedReplaysAreRefusedWithTheirReasonAndNeverCount) {
    int64_t tour = AddTournament(ReplayMode::kRequired);
    // The second tournament has another seed as well, but the replay taken from it is refused by
    // its tournament number, so that is the mismatch reported.
    int64_t other = AddTournament(ReplayMode::kRequired, kSeed + 1);
    ASSERT_EQ(GameReplyField(Game(bob, tour, 500, "B500/").body, "STATE"), "OK");
    ASSERT_EQ(GameReplyField(Game(ann, tour, 500, "A500/").body, "STATE"), "OK");
    // Each forgery but the copy of Bob's is the replay of a game of Ann's of its own (score S,
    // log "AS/"), forged as its name says.
    struct Forgery {
        const char* name;
        int64_t score;
        std::string replay;
        std::string reason;
        const char* state;
    };
    // The last two reasons are the verifier's own words, taken from its error output. The others
    // come from the server comparing what was played with the tournament and the game sent. A
    // replay of another version is "unverifiable" and not "refused", since it was not played at
    // all.
    const Forgery forgeries[] = {
        {"the score raised by one", 700, FakeReplay(tour, kSeed, 699, "A700/"),
         "the replay plays to 699 points, not the 700 sent", "refused"},
        {"another player's replay", 500, FakeReplay(tour, kSeed, 500, "B500/"), kReplayNoGameReason,
         "refused"},
        {"another tournament's replay", 701, FakeReplay(other, kSeed + 1, 701, "A701/"),
         "the replay is of tournament " + std::to_string(other) + ", not " + std::to_string(tour), "refused"},
        {"another seed", 702, FakeReplay(tour, kSeed + 1, 702, "A702/"),
         "the replay's seed " + std::to_string(kSeed + 1) + " is not the tournament's", "refused"},
        {"a damaged replay", 703, "QOFAK" + FakeReplay(tour, kSeed, 703, "A703/").substr(6),
         "the replay is damaged: its header is not a replay's", "refused"},
        {"another version", 704, FakeReplay(tour, kSeed, 704, "A704/", "", "1.0"),
         "the replay was made by version 1.0; this verifier plays version 9.9.9-test", "unverifiable"},
    };
    for (const Forgery& forgery : forgeries) {
        // Ann's game of 500 was sent before the loop; the other forgeries need their own game
        // first, or the server would answer GAME_INVALID without queuing anything.
        if (forgery.score != 500) {
            std::string log = "A" + std::to_string(forgery.score) + "/";
            ASSERT_EQ(GameReplyField(Game(ann, tour, forgery.score, log).body, "STATE"), "OK")
                << forgery.name;
        }
        // The answer is "pending" even for a forgery, as the request does not wait for the
        // verifier. The outcome shows once the queue is empty.
        EXPECT_EQ(Replay(ann, tour, forgery.score, forgery.replay).body, "STATE=OK%VERIFY=pending%")
            << forgery.name;
        ASSERT_TRUE(AllFinished()) << forgery.name;
        EXPECT_EQ(LatestState(), forgery.state) << forgery.name;
        EXPECT_EQ(LatestReason(), forgery.reason) << forgery.name;
        EXPECT_TRUE(Table(tour).empty()) << forgery.name;
    }
    // Sent again and again, one game's replays are cut off before they cost more runs.
    for (int i = 0; i < 2; ++i) Replay(ann, tour, 700, FakeReplay(tour, kSeed, 698 - i, "A700/"));
    EXPECT_EQ(Replay(ann, tour, 700, FakeReplay(tour, kSeed, 690, "A700/")).body,
              "STATE=GAME_INVALID%REASON=this game's replays were sent too often%");
    ASSERT_TRUE(AllFinished());
    // Bob's own replay verifies, and then nobody else can send those bytes.
    std::string bobs = FakeReplay(tour, kSeed, 500, "B500/");
    // Ann sent these very bytes in the loop above. Her copy was refused, so it does not stand in
    // the way of the player whose game it is.
    EXPECT_EQ(Replay(bob, tour, 500, bobs).body, "STATE=OK%VERIFY=pending%");
    ASSERT_TRUE(AllFinished());
    EXPECT_EQ(Table(tour).size(), 1u);
    // Her earlier copy of the bytes does not make this a resend: that they are now verified for
    // Bob decides the answer.
    EXPECT_EQ(Replay(ann, tour, 500, bobs).body,
              "STATE=GAME_INVALID%REASON=the replay is stored for another player%");
    // A replay of no game sent, and a malformed one, are answered at once.
    EXPECT_EQ(GameReplyField(Replay(ann, tour, 123, FakeReplay(tour, kSeed, 123, "x")).body, "STATE"),
              "GAME_INVALID");
    // "%2B%2B" decodes to "++", and plus is not in the base64url alphabet.
    EXPECT_EQ(client->Post(ann + "&cmd=setTourReplay&tour=1&score=1&replay=%2B%2B&productid=5").status, 400);
    // 60000 characters of base64 stand for 45000 bytes, more than the 40960 allowed.
    EXPECT_EQ(client
                  ->Post(ann + "&cmd=setTourReplay&tour=1&score=1&replay=" + std::string(60000, 'A') +
                         "&productid=5")
                  .body,
              "STATE=BAD_REQUEST%REASON=replay is larger than any game's (at most 40960 bytes)%");
}

TEST_P(ReplayVerificationTest, AVerifierThatMisbehavesIsKilledAndTheNextReplayIsVerified) {
    int64_t tour = AddTournament(ReplayMode::kRequired);
    struct Misbehaviour {
        const char* act;
        const char* reason;
    };
    // Signal 6 is SIGABRT. The "crash" case raises it itself, and "hog" ends the same way because
    // its failed allocation throws an exception that nothing catches.
    const Misbehaviour cases[] = {
        {"crash", "the verifier crashed (signal 6)"},
        {"hang", "the verifier ran longer than 6 s and was stopped"},
        {"spin", "the verifier used more than its 1 s of CPU time"},
        {"spew", "the verifier wrote more than 65536 bytes and was stopped"},
        {"hog", "the verifier crashed (signal 6)"},  // its allocation fails within the address space
    };
    int64_t score = 100;
    for (const Misbehaviour& misbehaviour : cases) {
        std::string log = "B" + std::to_string(score) + "/";
        ASSERT_EQ(GameReplyField(Game(bob, tour, score, log).body, "STATE"), "OK");
        EXPECT_EQ(Replay(bob, tour, score,
                         FakeReplay(tour, kSeed, score, log, std::string("act=") + misbehaviour.act + "\n"))
                      .body,
                  "STATE=OK%VERIFY=pending%");
        ASSERT_TRUE(AllFinished()) << misbehaviour.act;
        EXPECT_EQ(LatestState(), "refused") << misbehaviour.act;
        EXPECT_EQ(LatestReason(), misbehaviour.reason) << misbehaviour.act;
        // A new score gives each case a game of its own, so the limit on replays per game is not
        // reached.
        ++score;
    }
    EXPECT_TRUE(Table(tour).empty());
    if (limits.isolateNetwork) {
        // The verifier cannot reach this server (it would fail, saying so).
        std::string log = "B" + std::to_string(score) + "/";
        ASSERT_EQ(GameReplyField(Game(bob, tour, score, log).body, "STATE"), "OK");
        Replay(bob, tour, score,
               FakeReplay(tour, kSeed, score, log, "act=net=" + std::to_string(server->Port()) + "\n"));
        ASSERT_TRUE(AllFinished());
        EXPECT_EQ(LatestState(), "verified") << LatestReason();
        EXPECT_EQ(Table(tour).size(), 1u);
    }
}

TEST_P(ReplayVerificationTest, PreferredCountsEveryGameMarkedAndOffTakesNoReplays) {
    int64_t preferred = AddTournament(ReplayMode::kPreferred);
    int64_t off = AddTournament(ReplayMode::kOff);
    ASSERT_EQ(GameReplyField(Game(bob, preferred, 500, "B500/").body, "STATE"), "OK");
    ASSERT_EQ(GameReplyField(Game(ann, preferred, 400, "A400/").body, "STATE"), "OK");
    EXPECT_EQ(Table(preferred).size(), 2u);  // counted before any replay
    // Only Bob sends a replay, so the table afterwards holds one marked and one unmarked game.
    Replay(bob, preferred, 500, FakeReplay(preferred, kSeed, 500, "B500/"));
    ASSERT_TRUE(AllFinished());
    std::string json = client->Send("GET", "/tournaments/" + std::to_string(preferred) + ".json", "").body;
    EXPECT_NE(json.find("\"alias\":\"Bob\""), std::string::npos);
    EXPECT_NE(json.find("\"verified\":true"), std::string::npos) << json;
    // The closing brace right after false shows that an unverified entry carries no replay
    // address.
    EXPECT_NE(json.find("\"verified\":false}"), std::string::npos) << json;  // Ann's
    EXPECT_NE(client->Send("GET", "/tournaments/" + std::to_string(preferred), "").body.find("unverified"),
              std::string::npos);

    ASSERT_EQ(GameReplyField(Game(bob, off, 300, "B300/").body, "STATE"), "OK");
    // A replay sent to such a tournament is answered with OK and "off", not with an error, so a
    // client may send one without knowing the mode.
    EXPECT_EQ(Replay(bob, off, 300, FakeReplay(off, kSeed, 300, "B300/")).body, "STATE=OK%VERIFY=off%");
    EXPECT_EQ(Table(off).size(), 1u);
    std::string offJson = client->Send("GET", "/tournaments/" + std::to_string(off) + ".json", "").body;
    // The JSON leaves the field out altogether instead of giving false for every entry.
    EXPECT_EQ(offJson.find("verified"), std::string::npos) << offJson;
}

TEST_P(ReplayVerificationTest, AListOfTournamentsThatTakeNoReplaysIsTheProtocolsAlone) {
    // Each test has a new database, so this is the one tournament in the list. A single one that
    // takes replays would bring the field back.
    AddTournament(ReplayMode::kOff);
    TestReply list = client->Post(bob + "&cmd=getTourList&productid=5");
    EXPECT_EQ(list.body.find("REPLAYS"), std::string::npos) << list.body;
}

// Every test runs once per engine, with the engine's name at the end of the test's name.
// GoogleTest takes letters, digits and underscores there, which is why the name has to be a plain
// word.
INSTANTIATE_TEST_SUITE_P(Engines, ReplayVerificationTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
