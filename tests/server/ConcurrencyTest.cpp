// 50 clients at once, each on its own keep-alive connection, sending games of one tournament:
// no game lost, each player's best kept, the table sorted and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "tests/server/support/ProtocolFixture.h"

namespace {

class ConcurrencyTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.http.threads = 8;
        return options;
    }
};

TEST_P(ConcurrencyTest, FiftyClientsSubmittingAtOnceLoseNoGame) {
    constexpr int kClients = 50;
    constexpr int kGamesEach = 12;
    int64_t tour = harness->AddTournament("rush", -86400, 7 * 86400);
    for (int c = 0; c < kClients; ++c) {
        harness->AddUser("user" + std::to_string(c), "password-" + std::to_string(c),
                         "U" + std::to_string(c));
    }
    // Scores go up and down; the best of client c is 1000 * c + 700 + kGamesEach - 1 when the
    // game index is odd... computed below from what was sent.
    std::vector<int64_t> best(kClients, 0);
    std::atomic<int> ok{0}, failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        int64_t top = 0;
        for (int g = 0; g < kGamesEach; ++g) top = std::max<int64_t>(top, 1000 * c + ((g * 7919) % 997));
        best[static_cast<size_t>(c)] = top;
        threads.emplace_back([&, c] {
            HttpTestClient client(harness->Port());
            std::string credentials =
                Credentials("user" + std::to_string(c), "password-" + std::to_string(c));
            while (!go.load()) std::this_thread::yield();
            for (int g = 0; g < kGamesEach; ++g) {
                int64_t score = 1000 * c + ((g * 7919) % 997);
                TestReply reply = client.Post(GameBody(credentials, tour, score, FreshLog(), 600 + g));
                (State(reply) == "OK" ? ok : failed)++;
                if (g % 4 == 0) {
                    TestReply table = client.Post(TableBody(credentials, tour));
                    if (State(table) != "OK") failed++;
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(ok.load(), kClients * kGamesEach);
    EXPECT_EQ(harness->Db().CountSubmissions(tour), kClients * kGamesEach);
    EXPECT_EQ(harness->Db().CountPlayers(tour), kClients);
    auto table = harness->Db().TopGames(tour, 1000);
    ASSERT_EQ(table.size(), static_cast<size_t>(kClients));
    std::set<std::string> aliases;
    for (size_t i = 0; i < table.size(); ++i) {
        aliases.insert(table[i].alias);
        int c = std::stoi(table[i].alias.substr(1));
        EXPECT_EQ(table[i].score, best[static_cast<size_t>(c)]) << table[i].alias;
        if (i > 0) {
            EXPECT_GE(table[i - 1].score, table[i].score);
        }
    }
    EXPECT_EQ(aliases.size(), static_cast<size_t>(kClients));
    // The protocol's table is the top ten of that, in order.
    HttpTestClient reader(harness->Port());
    auto records = GameRecords(reader.Post(TableBody(Credentials("user0", "password-0"), tour)).body);
    std::vector<std::vector<std::string>> rows;
    for (auto& record : records) {
        if (record.size() == 3) rows.push_back(record);
    }
    ASSERT_EQ(rows.size(), 10u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], table[i].alias);
        EXPECT_EQ(rows[i][1], std::to_string(table[i].score));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrencyTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
