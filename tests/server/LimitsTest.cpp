// The HTTP limits, each set small by option so the tests stay short: the body size, the
// connections in all and per address, a client that sends nothing, one that drips its header.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/server/support/ProtocolFixture.h"

namespace {

class LimitsTest : public ProtocolFixture {
protected:
    // The numbers depend on each other. The idle time-out is shorter than the request limit, so a
    // test can tell by the time taken which one struck. The limit per address is below the total,
    // and as every test connection comes from loopback, it is met first.
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.http.maxConnections = 6;
        options.http.maxConnectionsPerAddress = 4;
        options.http.idleTimeoutMs = 1000;
        options.http.requestTimeoutMs = 1500;
        return options;
    }
    void SetUp() override {
        ProtocolFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it must be checked here
        // before the harness is used.
        if (IsSkipped()) return;
        harness->AddUser("bob", "bob-password", "Bob");
    }
    // Without a Connection: close header the connection stays open after the reply, which the idle
    // test after a request relies on.
    std::string Request(const std::string& body) {
        return "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_P(LimitsTest, ABodyOfOneMebibyteGets413BeforeItIsRead) {
    // The client announces the body and waits, as HTTP/1.1 clients do for large bodies: a client
    // that pushes the whole mebibyte regardless may find the connection closed under it before it
    // reads the 413 (the server does not read what it refuses).
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    // Only the header is sent, announcing 1048594 bytes, so the 413 has to come from
    // Content-Length alone.
    ASSERT_TRUE(SendAll(fd,
                        "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                        "Content-Length: " +
                            std::to_string((1 << 20) + 18) + "\r\n\r\n"));
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 3000, &closed);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\n\r\nrequest body too large\n"), std::string::npos) << reply;
    // The limit itself: 64 KiB passes, one byte more does not.
    std::string base = "login=bob&pass=bob-password&cmd=getTourList&productid=5&pad=";
    // The base is 60 characters long, so 65476 letters of padding make exactly 65536 bytes; the
    // next line adds one more.
    EXPECT_EQ(client->Post(base + std::string(64 * 1024 - base.size(), 'p')).status, 200);
    EXPECT_EQ(client->Post(base + std::string(64 * 1024 - base.size() + 1, 'p')).status, 413);
}

// A chunked body announces no total, so the server can only find it too large by adding up the
// chunks: four of 16 KiB reach the 64 KiB limit exactly and the fifth passes it.
TEST_P(LimitsTest, AChunkedBodyOverTheLimitGets413Too) {
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    std::string head = "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    ASSERT_TRUE(SendAll(fd, head));
    std::string chunk(16 * 1024, 'a');
    char size[16];
    // The chunk size is written in hexadecimal, as chunked coding wants it: 16384 becomes "4000".
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(SendAll(fd, size + chunk + "\r\n"));
    ASSERT_TRUE(SendAll(fd, "0\r\n\r\n"));
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 3000, &closed);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
}

TEST_P(LimitsTest, ConnectionsOverTheLimitPerAddressGet503) {
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        int fd = ConnectLoopback(harness->Port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // Let the server account for them.
    for (int i = 0; i < 100 && harness->Server().Http().OpenConnections() < 4; ++i) {
        // A connect can succeed before the server has accepted the connection, so the count is
        // polled, for about a second at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(harness->Server().Http().OpenConnections(), 4u);
    // This is the fifth connection from loopback and still under the total of 6, so only the limit
    // per address can refuse it. The four held ones send nothing, so it must also come before the
    // idle time-out closes them and frees their places.
    TestReply refused = client->Post(ListBody(Credentials("bob", "bob-password")));
    EXPECT_EQ(refused.status, 503) << refused.error << refused.body;
    EXPECT_EQ(refused.body, "too many connections\n");
    for (int fd : held) close(fd);
    // The server notices the closed sockets in its own time; without this wait the next request
    // could still be refused.
    for (int i = 0; i < 100 && harness->Server().Http().OpenConnections() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HttpTestClient fresh(harness->Port());
    EXPECT_EQ(State(fresh.Post(ListBody(Credentials("bob", "bob-password")))), "OK");
}

TEST_P(LimitsTest, ASilentClientIsClosedAfterTheIdleTimeout) {
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    int64_t start = NowMs();
    bool closed = false;
    ReadUntilClosed(fd, 5000, &closed);
    int64_t took = NowMs() - start;
    close(fd);
    EXPECT_TRUE(closed);
    // The lower bound leaves 100 ms of slack, since the server may start its timer before the test
    // reads the clock; the upper one allows for a slow machine.
    EXPECT_GE(took, 900);
    EXPECT_LE(took, 2500);
}

TEST_P(LimitsTest, AKeptAliveConnectionIsClosedWhenIdleAfterItsRequest) {
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Request("login=bob&pass=bob-password&cmd=getTourList&productid=5")));
    // The clock starts once the request is sent. A server that closed right after its reply would
    // give a time near 0 and fail the lower bound.
    int64_t start = NowMs();
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 5000, &closed);
    int64_t took = NowMs() - start;
    close(fd);
    EXPECT_NE(reply.find("STATE=OK%"), std::string::npos) << reply;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 900);
    EXPECT_LE(took, 2500);
}

TEST_P(LimitsTest, AClientDrippingItsHeaderIsCutOffAtTheRequestTimeLimit) {
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "POST /tamon/taGamePort.jsp HTTP/1.1\r\n"));
    int64_t start = NowMs();
    // The text is sent round and round and never holds two line ends in a row, so the header never
    // finishes however long the client drips.
    std::string header = "Host: 127.0.0.1\r\nX-Slow: ";
    bool cut = false;
    // One byte every 300 ms: each arrives well within the idle time-out of 1 s.
    for (int i = 0; i < 40 && !cut; ++i) {
        // A failed send counts as a cut too, since the server may close between two bytes.
        if (!SendAll(fd, std::string(1, header[static_cast<size_t>(i) % header.size()]))) cut = true;
        bool closed = false;
        // This read is both the 300 ms pause between bytes and the check whether the server has
        // closed.
        ReadUntilClosed(fd, 300, &closed);
        if (closed) cut = true;
    }
    int64_t took = NowMs() - start;
    close(fd);
    EXPECT_TRUE(cut);
    // More than the idle time-out of 1000 ms, which shows that it was the request limit of 1500 ms
    // that ended the connection.
    EXPECT_GE(took, 1300);
    EXPECT_LE(took, 3000);
}

TEST_P(LimitsTest, ADrippedRequestLineIsCutOffAtTheIdleTimeout) {
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    std::string line = "POST /tamon/taGamePort.jsp HTTP/1.1\r\n";
    int64_t start = NowMs();
    bool cut = false;
    // The final line end is left out, so the request line never completes. Its 35 bytes at 200 ms
    // each would take 7 s, far beyond the bound below, so the test passes only if arriving bytes
    // do not keep renewing the time allowed.
    for (size_t i = 0; i < line.size() - 2 && !cut; ++i) {
        if (!SendAll(fd, std::string(1, line[i]))) cut = true;
        bool closed = false;
        ReadUntilClosed(fd, 200, &closed);
        if (closed) cut = true;
    }
    int64_t took = NowMs() - start;
    close(fd);
    EXPECT_TRUE(cut);
    EXPECT_LE(took, 2500);
}

TEST_P(LimitsTest, TooManyConnectionsInAllGet503) {
    // The total limit (6) with the per-address limit out of the way.
    harness.reset();
    // Limits are given when a harness is built, so a second one is needed. The fixture's client
    // was made for the first harness, which is why this test talks through raw sockets to the new
    // port.
    ServerOptions options = Options();
    options.http.maxConnectionsPerAddress = 100;
    harness = std::make_unique<ServerHarness>(GetParam(), options);
    harness->AddUser("bob", "bob-password", "Bob");
    std::vector<int> held;
    for (int i = 0; i < 6; ++i) held.push_back(ConnectLoopback(harness->Port()));
    for (int i = 0; i < 100 && harness->Server().Http().OpenConnections() < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The seventh connection still connects; the refusal comes as an HTTP reply, after which the
    // server closes.
    int fd = ConnectLoopback(harness->Port());
    ASSERT_GE(fd, 0);
    // The result is not checked, because the server may refuse and close before it takes the
    // request.
    SendAll(fd, Request("login=bob&pass=bob-password&cmd=getTourList&productid=5"));
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 3000, &closed);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
    EXPECT_TRUE(closed);
    for (int held_fd : held) close(held_fd);
}

INSTANTIATE_TEST_SUITE_P(Engines, LimitsTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
