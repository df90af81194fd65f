// How requests are framed, over raw sockets: a request with both Content-Length and
// Transfer-Encoding is refused and its connection closed (nothing smuggled after it is
// answered), HTTP/1.1 needs a Host, and a request the storage fails keeps its log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server/storage/SqliteDb.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

class HttpFramingTest : public ProtocolFixture {
protected:
    void SetUp() override {
        ProtocolFixture::SetUp();
        if (IsSkipped()) return;
        harness->AddUser("bob", "bob-password", "Bob");
    }
    // Sends `bytes` on a new connection; gives everything read until the server closes it (or
    // two seconds pass: *closed says which).
    std::string Exchange(const std::string& bytes, bool* closed) {
        int fd = ConnectLoopback(harness->Port());
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(SendAll(fd, bytes));
        std::string reply = ReadUntilClosed(fd, 2000, closed);
        close(fd);
        return reply;
    }
    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
};

TEST_P(HttpFramingTest, BothContentLengthAndTransferEncodingAreRefusedAndTheConnectionClosed) {
    const std::string body = ListBody(Credentials("bob", "bob-password"));
    const std::string smuggled =
        "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    // Read as chunked, the first request ends at "0\r\n\r\n" and the second one follows it; read
    // by its length, the second one is the first one's body.
    const std::string chunked = "0\r\n\r\n" + smuggled;
    for (const std::string& encoding :
         {std::string("chunked"), std::string("identity"), std::string("gzip, chunked")}) {
        bool closed = false;
        std::string reply = Exchange("POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                         std::to_string(chunked.size()) +
                                         "\r\nTransfer-Encoding: " + encoding + "\r\n\r\n" + chunked,
                                     &closed);
        EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << encoding << ": " << reply;
        EXPECT_NE(reply.find("both Content-Length and Transfer-Encoding"), std::string::npos) << reply;
        EXPECT_TRUE(closed) << encoding;
        EXPECT_EQ(Count(reply, "HTTP/1."), 1) << encoding << ": the smuggled request was answered: " << reply;
        EXPECT_EQ(reply.find("STATE="), std::string::npos) << reply;
    }
    // Either header alone is fine.
    bool closed = false;
    std::string chunkedAlone = Exchange(
        "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: "
        "close\r\n\r\n" +
            [&] {
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", body.size());
                return std::string(size) + body + "\r\n0\r\n\r\n";
            }(),
        &closed);
    EXPECT_NE(chunkedAlone.find("STATE=OK"), std::string::npos) << chunkedAlone;
    EXPECT_EQ(State(client->Post(body)), "OK");
}

TEST_P(HttpFramingTest, Http11WithoutHostGets400AndHttp10NeedsNone) {
    const std::string body = ListBody(Credentials("bob", "bob-password"));
    const std::string rest = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    bool closed = false;
    std::string noHost = Exchange("POST /tamon/taGamePort.jsp HTTP/1.1\r\n" + rest, &closed);
    EXPECT_EQ(noHost.rfind("HTTP/1.1 400", 0), 0u) << noHost;
    EXPECT_NE(noHost.find("no Host header"), std::string::npos) << noHost;
    EXPECT_TRUE(closed);
    std::string old = Exchange("POST /tamon/taGamePort.jsp HTTP/1.0\r\n" + rest, &closed);
    EXPECT_NE(old.find(" 200 "), std::string::npos) << old;
    EXPECT_NE(old.find("STATE=OK"), std::string::npos) << old;
}

TEST_P(HttpFramingTest, AStorageFailureKeepsCmdAndUserInTheLogLine) {
    if (GetParam().name != "Sqlite") GTEST_SKIP() << "the storage is broken through SQLite's file";
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    {
        // Another connection takes the tournaments away under the running server.
        SqliteDb db((harness->Dir() / "server.sqlite3").string());
        db.Exec("DROP TABLE best_game; DROP TABLE tournament");
    }
    TestReply reply = client->Post(TableBody(Credentials("bob", "bob-password"), tour));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(State(reply), "SERVER_ERROR");
    std::vector<std::string> lines = harness->LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" 503 getTourTable user=bob state=SERVER_ERROR "), std::string::npos)
        << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Engines, HttpFramingTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
