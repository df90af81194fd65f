// ListenAddress: the --listen forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include "server/http/ListenAddress.h"

namespace {

TEST(ListenAddressTest, Forms) {
    auto v4 = ListenAddress::Parse("127.0.0.1:8080");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host, "127.0.0.1");
    EXPECT_EQ(v4->port, 8080);
    auto any = ListenAddress::Parse("0.0.0.0:80");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->port, 80);
    auto v6 = ListenAddress::Parse("[::1]:9000");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 9000);
    for (const char* bad : {"", "8080", ":8080", "localhost:80", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536",
                            "1.2.3.4:80x", "::1:80", "[::1]", "[::1]80", "[nonsense]:80", "1.2.3.4:-1"}) {
        EXPECT_FALSE(ListenAddress::Parse(bad)) << bad;
    }
}

TEST(ListenAddressTest, OpensAFreePort) {
    std::string error;
    int fd = ListenAddress::Parse("127.0.0.1:0")->OpenSocket(&error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
}

}  // namespace
