// Two server processes on one PostgreSQL database, 100 clients sending games to both at once:
// every game is stored, each player's best is kept whichever process took it, and the tables
// agree with each other. The two clients of a player send to different processes at the same
// moment, so the same best-game row is fought over across processes.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "server/accounts/PasswordHasher.h"
#include "server/check/GameCheck.h"
#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"
#include "server/common/Clock.h"
#include "server/storage/PostgresStorage.h"
#include "tests/server/support/GameView.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/PostgresCluster.h"
#include "tests/server/support/RealGame.h"
#include "tests/server/support/ServeProcess.h"

namespace {

constexpr const char* kRealDays = RealGame::kDays;
constexpr double kRealDaysValue = RealGame::kDaysValue;
const char* const kRealLog = RealGame::kLog;

constexpr uint32_t kRealSeed = RealGame::kSeed;

// The real game with the seed of its first level (12074 = 2F2A) changed to 1234 + n, so each
// game sent is a log of its own (a log is taken by the first account that sends it): n from 0
// to 15999 gives a seed the tournament's seed can give.
std::string RealLogVariant(int n) {
    std::string log = kRealLog;
    char seed[16];
    std::snprintf(seed, sizeof seed, "A6%X/", kRealSeed + static_cast<uint32_t>(n));
    return log.replace(log.find("A62F2A/"), 7, seed);
}

// One number from SQL run on the test's own connection.
int64_t Number(PGconn* conn, const char* sql) {
    PGresult* result = PQexec(conn, sql);
    int64_t value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                        ? std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10)
                        : -1;
    EXPECT_NE(value, -1) << sql << ": " << PQresultErrorMessage(result);
    PQclear(result);
    return value;
}

int64_t LevelsOf(const std::string& log) {
    ScoreLogReader reader;
    EXPECT_TRUE(reader.Read(log));
    int64_t levels = 0;
    for (const ScoreLogEntry& e : reader.Entries()) levels += e.code == ScoreLogReader::kLevelStart ? 1 : 0;
    return levels;
}

TEST(TwoServersTest, HundredClientsOnTwoProcessesLoseNoGameAndKeepEachBest) {
    constexpr int kPlayers = 50;
    constexpr int kClients = 2 * kPlayers;  // a player's two clients send to different processes
    constexpr int kGamesEach = 8;
    if (!PostgresCluster::Unavailable().empty()) GTEST_SKIP() << PostgresCluster::Unavailable();
    std::string uri = PostgresCluster::Shared()->CreateDatabase();

    // The tournament started 5.1 days ago and lasts the real game's seven days.
    int64_t now = SystemClock().NowUtc();
    Tournament tournament;
    tournament.title = "Two servers";
    tournament.startUtc = now - 5 * 86400 - 8640;
    tournament.endUtc = tournament.startUtc + 7 * 86400;
    tournament.seed = kRealSeed;
    int64_t lowest = ScoreBound::Min(LevelsOf(kRealLog));
    int64_t span = std::min<int64_t>(ScoreBound::Max(LevelsOf(kRealLog)) - lowest, 1000000);
    ASSERT_GT(span, 10000);
    for (int64_t edge : {lowest, lowest + span - 1}) {
        GameVerdict verdict = CheckGame(
            {RealLogVariant(0), edge, kRealDaysValue, tournament.startUtc, tournament.endUtc, kRealSeed});
        ASSERT_TRUE(verdict.accepted) << verdict.reason;
    }
    int64_t tour = 0;
    {
        PostgresStorage storage(uri);
        tour = storage.CreateTournament(tournament);
        PasswordHasher hasher(HashCost::Minimum());
        for (int p = 0; p < kPlayers; ++p) {
            Account account;
            account.name = "player" + std::to_string(p);
            account.alias = "P" + std::to_string(p);
            account.passwordHash = hasher.Hash("secret-" + std::to_string(p));
            ASSERT_EQ(storage.CreateAccount(account, nullptr), CreateResult::kCreated);
        }
    }

    // The test cluster trusts its socket, so a password in the URI is not checked; the servers
    // must still show it masked.
    const std::string withPassword = uri + "?password=Unused-Secret-42";
    // --quiet, so the request log cannot fill the pipe while nobody reads it; every client is
    // 127.0.0.1, so its logins are not bounded as one address's.
    const std::vector<std::string> serve = {"--db",
                                            withPassword,
                                            "serve",
                                            "--listen",
                                            "127.0.0.1:0",
                                            "--hash-cost",
                                            "min",
                                            "--threads",
                                            "8",
                                            "--quiet",
                                            "--cold-logins-per-address",
                                            "1000"};
    ServeProcess first(serve), second(serve);
    uint16_t ports[2] = {first.WaitForPort(20000), second.WaitForPort(20000)};
    ASSERT_NE(ports[0], 0) << first.Text();
    ASSERT_NE(ports[1], 0) << second.Text();
    EXPECT_NE(first.Text().find("?password=***"), std::string::npos) << first.Text();
    EXPECT_EQ(first.Text().find("Unused-Secret-42"), std::string::npos) << first.Text();

    auto scoreOf = [&](int client, int game) {
        return lowest + (static_cast<int64_t>(client) * 7919 + game * 104729) % span;
    };
    std::atomic<int> ok{0}, kept{0};
    std::atomic<bool> go{false};
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            HttpTestClient client(ports[c % 2]);
            int player = c / 2;
            std::string credentials =
                "login=player" + std::to_string(player) + "&pass=secret-" + std::to_string(player);
            while (!go.load()) std::this_thread::yield();
            for (int g = 0; g < kGamesEach; ++g) {
                TestReply reply = client.Post(credentials + "&cmd=setTourGame&tour=" + std::to_string(tour) +
                                              "&score=" + std::to_string(scoreOf(c, g)) +
                                              "&log=" + RealLogVariant(c * kGamesEach + g) +
                                              "&time=" + kRealDays + "&productid=5");
                if (GameReplyField(reply.body, "STATE").value_or("") == "OK") {
                    ok++;
                    if (GameReplyField(reply.body, "KEPT").value_or("") == "1") kept++;
                } else {
                    failures[static_cast<size_t>(c)] = reply.body + reply.error;
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[static_cast<size_t>(c)], "") << "client " << c;
    EXPECT_EQ(ok.load(), kClients * kGamesEach);
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);

    PostgresStorage storage(uri);
    EXPECT_EQ(storage.CountSubmissions(tour), kClients * kGamesEach);
    EXPECT_EQ(storage.CountPlayers(tour), kPlayers);
    auto table = storage.TopGames(tour, 1000);
    ASSERT_EQ(table.size(), static_cast<size_t>(kPlayers));
    for (const TableEntry& entry : table) {
        int player = std::stoi(entry.alias.substr(1));
        int64_t best = 0;
        for (int side = 0; side < 2; ++side) {
            for (int g = 0; g < kGamesEach; ++g) best = std::max(best, scoreOf(2 * player + side, g));
        }
        EXPECT_EQ(entry.score, best) << entry.alias;
    }
    // The tables agree: every best game is a kept submission of that player with that score,
    // no accepted submission beats its player's best, and every reply's KEPT=1 was recorded.
    PGconn* conn = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    EXPECT_EQ(Number(conn,
                     "SELECT count(*) FROM best_game b JOIN submission s ON s.id = b.submission_id "
                     "WHERE s.account_id = b.account_id AND s.tour_id = b.tour_id AND s.score = b.score "
                     "AND s.time_s = b.time_s AND s.kept = 1"),
              kPlayers);
    EXPECT_EQ(Number(conn,
                     "SELECT count(*) FROM submission s JOIN best_game b ON b.account_id = s.account_id "
                     "AND b.tour_id = s.tour_id WHERE s.state = 'OK' AND s.score > b.score"),
              0);
    EXPECT_EQ(Number(conn, "SELECT count(*) FROM submission WHERE kept = 1"), kept.load());
    EXPECT_EQ(Number(conn, "SELECT count(*) FROM submission WHERE state <> 'OK'"), 0);
    EXPECT_EQ(Number(conn, "SELECT count(DISTINCT id) FROM submission"), kClients * kGamesEach);
    PQfinish(conn);
}

}  // namespace
