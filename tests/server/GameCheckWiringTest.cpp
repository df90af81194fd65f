// The server with its real game checks (server/check) wired in: a refused log is answered
// GAME_INVALID and its reason is stored with the submission.
#include <gtest/gtest.h>

#include "tests/server/support/ProtocolFixture.h"

namespace {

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

INSTANTIATE_TEST_SUITE_P(Engines, GameCheckWiringTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
