// ListenAddress: the --listen forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include "server/http/ListenAddress.h"

namespace {

TEST(ListenAddressTest, Forms) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080}, {"0.0.0.0:80", "0.0.0.0", 80}, {"[::1]:9000", "::1", 9000},
        {"localhost:8080", "127.0.0.1", 8080}, {":8080", "0.0.0.0", 8080},    {":0", "0.0.0.0", 0},
    };
    for (const Case& c : cases) {
        auto address = ListenAddress::Parse(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

TEST(ListenAddressTest, RefusalsSayWhatIsWrong) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "has no :PORT"},
        {"8080", "has no :PORT"},
        {"1.2.3.4", "has no :PORT"},
        {"1.2.3.4:", "no port from 0 to 65535"},
        {":", "no port from 0 to 65535"},
        {"1.2.3.4:65536", "no port from 0 to 65535"},
        {"1.2.3.4:80x", "no port from 0 to 65535"},
        {"1.2.3.4:-1", "no port from 0 to 65535"},
        {"localhost:123456", "no port from 0 to 65535"},
        {"example.org:80", "not a numeric address or localhost"},
        {"1.2.3:80", "not a numeric address or localhost"},
        {"::1:80", "write it in brackets"},
        {"[::1]", "no :PORT after the ]"},
        {"[::1]80", "no :PORT after the ]"},
        {"[::1:80", "never closes it"},
        {"[nonsense]:80", "no IPv6 address"},
    };
    // Each text must fail for its own reason, not just fail: "::1:80" is a valid IPv6 address as
    // it stands, so the port can't be told apart without brackets, and 65536 is one past the
    // largest port.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ListenAddress::Parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
        // rfind with position 0 can match only at the start, so the message has to open with the
        // refused text in single quotes.
        EXPECT_EQ(error.rfind(std::string("'") + c.text + "'", 0), 0u) << error;
    }
}

TEST(ListenAddressTest, OpensAFreePort) {
    std::string error;
    // With port 0 the system picks a free port, so the test can't collide with a server already
    // running on the machine.
    int fd = ListenAddress::Parse("127.0.0.1:0")->OpenSocket(&error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
}

}  // namespace
