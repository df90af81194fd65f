// Metrics and request ids over real HTTP, on both engines: /metrics is answered on its own
// address only and counts what the clients were answered; every reply and its log line carry
// the same request id, a trusted proxy's own id is kept when it is a plain token.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server/http/ServerMetrics.h"
#include "server/storage/SqliteDb.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

// One request on a connection of its own; gives the whole reply, headers and body.
std::string RawRequest(uint16_t port, const std::string& method, const std::string& path,
                       const std::string& extraHeaders, const std::string& body) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return "<no connection>";
    SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + extraHeaders +
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 5000, &closed);
    close(fd);
    return reply;
}

// The value of a reply's header (the first of that name, as sent), or empty.
std::string HeaderOf(const std::string& reply, const std::string& name) {
    size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return reply.substr(at, reply.find("\r\n", at) - at);
}

// The value of one sample line of the text format ("name{labels} value"), or -1.
double Sample(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + series.size() + 2));
}

class MetricsTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.metricsListen = "127.0.0.1:0";
        std::string error;
        options.http.trustedProxies.Add("127.0.0.1", &error);
        options.lockout.failures = 2;
        return options;
    }
    std::string Scrape() {
        HttpTestClient scraper(harness->Server().MetricsPort());
        TestReply reply = scraper.Send("GET", "/metrics", "");
        EXPECT_EQ(reply.status, 200);
        return "\n" + reply.body;
    }
};

TEST_P(MetricsTest, MetricsCountWhatTheClientsWereAnsweredOnTheirOwnAddressOnly) {
    harness->AddUser("ann", "secret", "Ann");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PostState(ListBody(Credentials("ann", "secret"))), "OK");
    // Two wrong passwords lock the name; the third attempt is a lockout.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(PostState(ListBody(Credentials("ann", "wrong"))), "LOGIN_FAILED");
    EXPECT_EQ(PostState(ListBody(Credentials("ann", "wrong"))), "USER_LOCKED");
    EXPECT_EQ(client->Send("GET", "/", "").status, 200);
    // Not on the public address.
    EXPECT_EQ(client->Send("GET", "/metrics", "").status, 404);

    std::string text = Scrape();
    EXPECT_EQ(Sample(text, "quellorbit_requests_total{command=\"getTourList\",state=\"OK\"}"), 3);
    EXPECT_EQ(Sample(text, "quellorbit_requests_total{command=\"getTourList\",state=\"LOGIN_FAILED\"}"), 2);
    EXPECT_EQ(Sample(text, "quellorbit_requests_total{command=\"web\",state=\"http_2xx\"}"), 1);
    EXPECT_EQ(Sample(text, "quellorbit_requests_total{command=\"web\",state=\"http_4xx\"}"), 1);
    EXPECT_EQ(Sample(text, "quellorbit_lockouts_total"), 1);
    EXPECT_EQ(Sample(text, "quellorbit_database_errors_total"), 0);
    EXPECT_EQ(Sample(text, "quellorbit_request_duration_seconds_count{command=\"getTourList\"}"), 6);
    EXPECT_EQ(Sample(text, "quellorbit_request_duration_seconds_bucket{command=\"getTourList\",le=\"+Inf\"}"),
              6);
    EXPECT_EQ(Sample(text, "quellorbit_verifications_queued"), 0);
    EXPECT_EQ(Sample(text, "quellorbit_db_workers_queued"), 0);
    EXPECT_EQ(Sample(text, "quellorbit_db_pool_waiting"), 0);
    if (GetParam().name == "Postgres") {
        // The requests left their connections in the pool.
        EXPECT_GE(Sample(text, "quellorbit_db_pool_idle") + Sample(text, "quellorbit_db_pool_in_use"), 1);
    }
    // Every family is announced once, with its type.
    EXPECT_NE(text.find("# TYPE quellorbit_request_duration_seconds histogram\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE quellorbit_db_pool_in_use gauge\n"), std::string::npos);
}

TEST_P(MetricsTest, EveryReplyAndItsLogLineCarryTheSameRequestId) {
    std::string first = RawRequest(harness->Port(), "GET", "/healthz", "", "");
    std::string second = RawRequest(harness->Port(), "GET", "/healthz", "", "");
    std::string firstId = HeaderOf(first, "X-Request-Id");
    std::string secondId = HeaderOf(second, "X-Request-Id");
    ASSERT_FALSE(firstId.empty()) << first;
    EXPECT_NE(firstId, secondId);
    // A trusted proxy's plain id is kept; a malformed or overlong one is replaced by ours.
    std::string kept = RawRequest(harness->Port(), "GET", "/healthz", "X-Request-Id: nginx-7f3a.9\r\n", "");
    EXPECT_EQ(HeaderOf(kept, "X-Request-Id"), "nginx-7f3a.9");
    std::string forged = RawRequest(harness->Port(), "GET", "/healthz", "X-Request-Id: a b\"c\r\n", "");
    std::string replaced = HeaderOf(forged, "X-Request-Id");
    EXPECT_FALSE(replaced.empty());
    EXPECT_EQ(replaced.find(' '), std::string::npos);
    std::string overlong =
        RawRequest(harness->Port(), "GET", "/healthz", "X-Request-Id: " + std::string(65, 'a') + "\r\n", "");
    EXPECT_EQ(HeaderOf(overlong, "X-Request-Id").size(), replaced.size());
    // The protocol's replies too, even a refused one.
    std::string protocol = RawRequest(harness->Port(), "POST", "/tamon/taGamePort.jsp", "", "cmd=nonsense");
    std::string protocolId = HeaderOf(protocol, "X-Request-Id");
    EXPECT_FALSE(protocolId.empty());

    std::vector<std::string> lines = harness->LogLines();
    for (const std::string& id : {firstId, secondId, std::string("nginx-7f3a.9"), replaced, protocolId}) {
        int found = 0;
        for (const std::string& line : lines)
            found += line.size() > id.size() + 4 &&
                     line.compare(line.size() - id.size() - 4, std::string::npos, " id=" + id) == 0;
        EXPECT_EQ(found, 1) << id;
    }
}

TEST_P(MetricsTest, RequestsTheDatabaseFailedAreCountedAsDatabaseErrors) {
    if (GetParam().name != "Sqlite") GTEST_SKIP() << "the storage is broken through SQLite's file";
    harness->AddUser("ann", "secret", "Ann");
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    {
        // Another connection takes the tournaments away under the running server.
        SqliteDb db((harness->Dir() / "server.sqlite3").string());
        db.Exec("DROP TABLE best_game; DROP TABLE tournament");
    }
    EXPECT_EQ(PostState(TableBody(Credentials("ann", "secret"), tour)), "SERVER_ERROR");
    // A page whose handler fails on the storage.
    EXPECT_EQ(client->Send("GET", "/tournaments/" + std::to_string(tour), "").status, 500);
    std::string text = Scrape();
    EXPECT_EQ(Sample(text, "quellorbit_database_errors_total"), 2);
    EXPECT_EQ(Sample(text, "quellorbit_requests_total{command=\"getTourTable\",state=\"SERVER_ERROR\"}"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, MetricsTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// The lock-free counters from many threads at once: every count arrives (also under TSan).
TEST(ServerMetricsTest, CountsFromManyThreadsAllArrive) {
    ServerMetrics metrics;
    std::vector<std::thread> threads;
    constexpr int kThreads = 8;
    constexpr int kEach = 5000;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&metrics] {
            for (int i = 0; i < kEach; ++i) metrics.CountRequest("setTourGame", "OK", 200, 0.003);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(metrics.Requests("setTourGame", "OK"), static_cast<uint64_t>(kThreads * kEach));
    std::string text = "\n" + metrics.Render();
    EXPECT_EQ(
        Sample(text, "quellorbit_request_duration_seconds_bucket{command=\"setTourGame\",le=\"0.0025\"}"), 0);
    EXPECT_EQ(
        Sample(text, "quellorbit_request_duration_seconds_bucket{command=\"setTourGame\",le=\"0.005\"}"),
        kThreads * kEach);
    EXPECT_NEAR(Sample(text, "quellorbit_request_duration_seconds_sum{command=\"setTourGame\"}"),
                kThreads * kEach * 0.003, 0.01);
}

// Client text never becomes a label: commands and states fold into the fixed sets.
TEST(ServerMetricsTest, CommandsAndStatesFoldIntoFixedLabels) {
    struct Case {
        const char* logCmd;
        const char* logState;
        int status;
        const char* command;
        const char* state;
    };
    const Case cases[] = {
        {"getTourList", "OK", 200, "getTourList", "OK"},
        {"setTourGame", "TOO_MANY_GAMES", 429, "setTourGame", "TOO_MANY_GAMES"},
        {"getTourTable", "SERVER_ERROR", 503, "getTourTable", "SERVER_ERROR"},
        {"GET /tournaments/7", "200", 200, "web", "http_2xx"},
        {"POST /signup", "303", 303, "web", "http_3xx"},
        {"GET /nothing", "404", 404, "web", "http_4xx"},
        {"dropTables\"}", "OK", 200, "other", "OK"},
        {"", "", 200, "other", "http_2xx"},
        {"getTourList", "MADE_UP", 502, "getTourList", "http_5xx"},
        {"getTourList", "", 0, "getTourList", "http_2xx"},  // a status out of range is clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerMetrics::kCommands[ServerMetrics::CommandIndex(c.logCmd)], c.command) << c.logCmd;
        EXPECT_EQ(ServerMetrics::kStates[ServerMetrics::StateIndex(c.logState, c.status)], c.state)
            << c.logState;
    }
}

}  // namespace
