// A hostile player against the protocol: logs and user names longer than any real one, one
// account flooding refused games, another player's log, and the forged games that once topped a
// table, refused by the real game checks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/accounts/UserName.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

constexpr int64_t kDay = 86400;
// The seed of the tournaments the games of RealGames.txt were played in.
constexpr uint32_t kRecordedSeed = 1234;

class HostileClientTest : public ProtocolFixture {
protected:
    // The server's own quota and log bound, as `serve` has them.
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.protocol.quota = GameQuota{};
        return options;
    }
    void SetUp() override {
        ProtocolFixture::SetUp();
        if (IsSkipped()) return;
        harness->AddUser("bob", "bob-password", "Bob");
        harness->AddUser("eve", "eve-password", "Eve");
        tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    }
    std::string bob = Credentials("bob", "bob-password");
    std::string eve = Credentials("eve", "eve-password");
    int64_t tour = 0;
};

TEST_P(HostileClientTest, ALogLongerThanAnyGameWritesIsRefusedBeforeTheLogin) {
    std::string longest(ProtocolSettings::kDefaultMaxLogBytes, '9');
    // Wrong passwords, six times: were the login tried, the name would be locked.
    for (int i = 0; i < 6; ++i) {
        TestReply reply = client->Post(GameBody(Credentials("bob", "wrong"), tour, 10, longest + "9", 600));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(State(reply), "BAD_REQUEST");
        EXPECT_NE(reply.body.find("longer than any game writes (at most 32768 bytes)"), std::string::npos)
            << reply.body;
    }
    EXPECT_EQ(harness->Db().CountSubmissions(0), 0);
    // The bound itself is read and judged like any log (the test checker takes it).
    EXPECT_EQ(PostState(GameBody(bob, tour, 10, longest, 600)), "OK");
}

TEST_P(HostileClientTest, AUserNameLongerThanAnyAccountsIsAFailedLoginThatCountsNothing) {
    std::string name(60000, 'n');
    for (int i = 0; i < 8; ++i) {
        TestReply reply = client->Post(ListBody(Credentials(name, "password")));
        EXPECT_EQ(State(reply), "LOGIN_FAILED");
    }
    EXPECT_EQ(harness->Db().LockedUntil("user:" + name, harness->Clock().NowUtc()), 0);
    // The longest name an account can have is still counted and locked.
    std::string longest(kMaxUserNameBytes, 'n');
    for (int i = 0; i < 6; ++i) client->Post(ListBody(Credentials(longest, "password")));
    EXPECT_EQ(PostState(ListBody(Credentials(longest, "password"))), "USER_LOCKED");
    // The request log holds the long name cut to the length an account's can have.
    for (const std::string& line : harness->LogLines()) EXPECT_LT(line.size(), 400u) << line.substr(0, 200);
}

TEST_P(HostileClientTest, OneAccountFloodingRefusedGamesKeepsAFewAndCountsTheRest) {
    std::string failing = "A10/DEAD/" + std::string(20000, '9');
    for (int i = 0; i < 40; ++i) EXPECT_EQ(PostState(GameBody(bob, tour, 10, failing, 600)), "GAME_INVALID");
    EXPECT_EQ(harness->Db().CountSubmissions(tour), GameQuota::kDefaultRefusedKept);
    auto tallies = harness->Db().ListSubmissionTallies(10);
    ASSERT_EQ(tallies.size(), 1u);
    EXPECT_EQ(tallies[0].games, 40 - GameQuota::kDefaultRefusedKept);
    EXPECT_EQ(tallies[0].logBytes,
              (40 - GameQuota::kDefaultRefusedKept) * static_cast<int64_t>(failing.size()));
    EXPECT_EQ(tallies[0].lastDigest.size(), 64u);
    EXPECT_EQ(tallies[0].lastReason, "test: dead log");
    // Bob's real game is still taken, and Eve's refusals have a quota of their own.
    EXPECT_EQ(client->Post(GameBody(bob, tour, 500, FreshLog(), 600)).body, "STATE=OK%KEPT=1%");
    EXPECT_EQ(PostState(GameBody(eve, tour, 10, failing, 600)), "GAME_INVALID");
    EXPECT_EQ(harness->Db().CountSubmissions(tour), GameQuota::kDefaultRefusedKept + 2);
}

TEST_P(HostileClientTest, AcceptedGamesBeyondTheQuotaAreAnsweredTooManyGames) {
    for (int i = 0; i < GameQuota::kDefaultGamesKept; ++i) {
        ASSERT_EQ(PostState(GameBody(bob, tour, 100 + i, FreshLog(), 600)), "OK") << i;
    }
    TestReply reply = client->Post(GameBody(bob, tour, 99999, FreshLog(), 600));
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(State(reply), "TOO_MANY_GAMES");
    EXPECT_EQ(harness->Db().BestGame(tour, harness->Db().FindAccountByName("bob")->id)->score,
              100 + GameQuota::kDefaultGamesKept - 1);
    // An hour later the game is taken.
    harness->Clock().Set(harness->Clock().NowUtc() + 3600);
    EXPECT_EQ(PostState(GameBody(bob, tour, 99999, FreshLog(), 3600 + 600)), "OK");
}

TEST_P(HostileClientTest, AnotherPlayersLogIsRefusedAndTheirOwnResendIsOnlyCounted) {
    std::string log = FreshLog();
    EXPECT_EQ(client->Post(GameBody(bob, tour, 500, log, 600)).body, "STATE=OK%KEPT=1%");
    TestReply stolen = client->Post(GameBody(eve, tour, 31000, log, 600));
    EXPECT_EQ(State(stolen), "GAME_INVALID");
    EXPECT_NE(stolen.body.find("the log is stored for another player"), std::string::npos) << stolen.body;
    EXPECT_EQ(client->Post(GameBody(bob, tour, 31000, log, 600)).body, "STATE=OK%KEPT=0%");
    auto table = harness->Db().TopGames(tour, 10);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].alias, "Bob");
    EXPECT_EQ(table[0].score, 500);
}

// The forged games measured against the server, each sent as a game through the real checks.
class ForgedGameTest : public ProtocolFixture {
protected:
    void SetUp() override {
        harness = std::make_unique<ServerHarness>(GetParam(), TestServerOptions(), CheckGame);
        if (!harness->Ok())
            GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        client = std::make_unique<HttpTestClient>(harness->Port());
        harness->AddUser("ann", "ann-password", "Ann");
        harness->AddUser("eve", "eve-password", "Eve");
    }
    // The first game of RealGames.txt: score, days, tournament start and end, log.
    void ReadRealGame() {
        std::ifstream games(QUELLORBIT_SOURCE_DIR "/tests/server/check/RealGames.txt");
        std::string line;
        while (std::getline(games, line) && (line.empty() || line[0] == '#')) {
        }
        std::istringstream fields(line);
        fields >> score >> days >> start >> end >> log;
        ASSERT_TRUE(fields) << "RealGames.txt has no game";
    }
    std::string Body(const std::string& who, int64_t tour, const std::string& scoreText,
                     const std::string& logText, const std::string& daysText) {
        return Credentials(who, who + "-password") + "&cmd=setTourGame&tour=" + std::to_string(tour) +
               "&score=" + scoreText + "&log=" + logText + "&time=" + daysText + "&productid=5";
    }
    std::string score, days, log;
    int64_t start = 0, end = 0;
};

TEST_P(ForgedGameTest, EveryMeasuredForgeryIsRefusedAndTheRealGameTaken) {
    ReadRealGame();
    Tournament recorded{0, "recorded", start, end, kRecordedSeed, 0};
    int64_t tour = harness->Db().CreateTournament(recorded);
    int64_t playedAt = start + static_cast<int64_t>(std::stod(days) * kDay);
    harness->Clock().Set(playedAt + 60);
    std::string fortyEmptyLevels, fortyEmptyLevelsOfTheSeed;
    for (int i = 0; i < 40; ++i) fortyEmptyLevels += "A11/A61/A51/";
    for (int i = 0; i < 40; ++i) fortyEmptyLevelsOfTheSeed += "A11/A64D2/A51/";
    // Two more levels after the real game's last end, of no move and no time.
    size_t lastEnd = log.rfind("/A5") + 3;
    int64_t endTime = std::stoll(log.substr(lastEnd, log.find('/', lastEnd) - lastEnd), nullptr, 16);
    char level[32];
    std::snprintf(level, sizeof level, "A1%llX/A64D2/A5%llX/", static_cast<unsigned long long>(endTime + 2),
                  static_cast<unsigned long long>(endTime + 2));
    std::string withEmptyLevels = log + level + level;
    struct Case {
        const char* name;
        std::string body;
        const char* reason;  // a part of the reason; null for the real game, which is taken
    } const cases[] = {
        {"forty empty levels claiming 4294967295", Body("eve", tour, "-1", fortyEmptyLevels, "0.000012"),
         "the seed of level 1 (1) is not one the tournament's seed gives"},
        {"the same with a seed of the tournament",
         Body("eve", tour, "-1", fortyEmptyLevelsOfTheSeed, "0.000012"), "level 1 lasts 0 s without a move"},
        {"the real game with empty levels after it", Body("eve", tour, "-1", withEmptyLevels, days),
         "lasts 0 s without a move"},
        {"the real game", Body("ann", tour, score, log, days), nullptr},
        {"the real game under a second account", Body("eve", tour, score, log, days),
         "the log is stored for another player"},
    };
    for (const Case& c : cases) {
        TestReply reply = client->Post(c.body);
        if (!c.reason) {
            EXPECT_EQ(State(reply), "OK") << c.name << ": " << reply.body;
            continue;
        }
        EXPECT_EQ(State(reply), "GAME_INVALID") << c.name;
        EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.name << ": " << reply.body;
    }
    auto table = harness->Db().TopGames(tour, 10);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].alias, "Ann");
    EXPECT_EQ(std::to_string(table[0].score), score);

    // The same game sent 8 minutes before the start of a tournament of the same seed.
    Tournament upcoming{0, "upcoming", playedAt + 8 * 60, playedAt + 8 * 60 + 7 * kDay, kRecordedSeed, 0};
    int64_t early = harness->Db().CreateTournament(upcoming);
    harness->Clock().Set(playedAt);
    TestReply reply = client->Post(Body("eve", early, score, log, "0.000100"));
    EXPECT_EQ(State(reply), "GAME_INVALID");
    EXPECT_NE(reply.body.find("arrived before the tournament's start"), std::string::npos) << reply.body;
    EXPECT_TRUE(harness->Db().TopGames(early, 10).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileClientTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });
INSTANTIATE_TEST_SUITE_P(Engines, ForgedGameTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
