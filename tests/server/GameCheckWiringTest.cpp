// The server with its real game checks (server/check) wired in: real games recorded through
// the game's scene are accepted and make the table; a refused log is answered GAME_INVALID
// and its reason is stored with the submission.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/support/ProtocolFixture.h"

namespace {

// The seed of the tournaments the games of RealGames.txt were played in.
constexpr uint32_t kRecordedSeed = 1234;

class GameCheckWiringTest : public ProtocolFixture {};

TEST_P(GameCheckWiringTest, AnEmptyLogIsRefusedWithTheChecksReason) {
    harness.reset();
    harness = std::make_unique<ServerHarness>(GetParam(), TestServerOptions(), CheckGame);
    client = std::make_unique<HttpTestClient>(harness->Port());
    harness->AddUser("bob", "bob-password", "Bob");
    int64_t tour = harness->AddTournament("cup", -86400, 7 * 86400);
    TestReply reply = client->Post(GameBody(Credentials("bob", "bob-password"), tour, 100, "", 600));
    EXPECT_EQ(State(reply), "GAME_INVALID");
    auto stored = harness->Db().ListSubmissions(tour, 1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].state, "GAME_INVALID");
    EXPECT_FALSE(stored[0].reason.empty());
    EXPECT_EQ(harness->Db().CountPlayers(tour), 0);
}

TEST_P(GameCheckWiringTest, RealGamesAreAcceptedAndATamperedScoreIsNot) {
    harness.reset();
    harness = std::make_unique<ServerHarness>(GetParam(), TestServerOptions(), CheckGame);
    client = std::make_unique<HttpTestClient>(harness->Port());
    harness->AddUser("bob", "bob-password", "Bob");
    std::ifstream games(QUELLORBIT_SOURCE_DIR "/tests/server/check/RealGames.txt");
    ASSERT_TRUE(games) << "the recorded games are missing";
    std::string line;
    int played = 0;
    while (std::getline(games, line) && played < 3) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string score, days, log;
        int64_t start = 0, end = 0;
        fields >> score >> days >> start >> end >> log;
        ASSERT_TRUE(fields) << line;
        // A tournament with the recorded times; the game arrives a minute after it was played.
        Tournament tournament{0, "recorded", start, end, kRecordedSeed, 0};
        int64_t tour = harness->Db().CreateTournament(tournament);
        harness->Clock().Set(start + static_cast<int64_t>(std::stod(days) * 86400) + 60);
        std::string body = Credentials("bob", "bob-password") +
                           "&cmd=setTourGame&tour=" + std::to_string(tour) + "&score=" + score +
                           "&log=" + log + "&time=" + days + "&productid=5";
        TestReply reply = client->Post(body);
        EXPECT_EQ(State(reply), "OK") << reply.body << "\n" << line.substr(0, 80);
        auto table = harness->Db().TopGames(tour, 10);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(std::to_string(table[0].score), score);
        // The same log claiming a score no game of its levels can reach is refused.
        std::string tampered = body;
        tampered.replace(tampered.find("&score=" + score), 7 + score.size(), "&score=2147483647");
        EXPECT_EQ(State(client->Post(tampered)), "GAME_INVALID");
        EXPECT_FALSE(harness->Db().ListSubmissions(tour, 1).at(0).reason.empty());
        ++played;
    }
    EXPECT_EQ(played, 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, GameCheckWiringTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
