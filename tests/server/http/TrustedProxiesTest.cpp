// TrustedProxies: which networks parse, and which address a request is taken to be from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/http/TrustedProxies.h"

namespace {

TEST(TrustedProxiesTest, NetworksParseOrAreRefused) {
    // An address without a prefix length is accepted, and so is length 0, which covers every IPv4
    // address.
    const std::vector<std::string> good = {"127.0.0.1", "10.0.0.0/8", "0.0.0.0/0",
                                           "::1",       "fd00::/8",   "::ffff:192.0.2.1/128"};
    for (const std::string& network : good) {
        TrustedProxies proxies;
        std::string error;
        EXPECT_TRUE(proxies.Add(network, &error)) << network << ": " << error;
    }
    // 33 and 129 are each one more than the bits in their address family. An empty length after
    // the slash is refused and not read as "no length given".
    const std::vector<std::string> bad = {"",           "localhost",  "10.0.0.0/33", "::/129",
                                          "10.0.0.1/",  "10.0.0.1/x", "10.0.0.1/-1", "1.2.3",
                                          "10.0.0.1:80"};
    for (const std::string& network : bad) {
        // A new object for each text, so that an earlier network can't influence the result.
        TrustedProxies proxies;
        std::string error;
        EXPECT_FALSE(proxies.Add(network, &error)) << network;
        EXPECT_NE(error.find("--trusted-proxy"), std::string::npos) << error;
    }
}

TEST(TrustedProxiesTest, OnlyATrustedPeerNamesTheClient) {
    TrustedProxies proxies;
    std::string error;
    ASSERT_TRUE(proxies.Add("127.0.0.1", &error));
    ASSERT_TRUE(proxies.Add("10.1.0.0/16", &error));
    ASSERT_TRUE(proxies.Add("fd00::/8", &error));
    struct Case {
        std::string peer, forwardedFor, realIp, client;
    };
    const std::vector<Case> cases = {
        // Anyone else's headers are ignored.
        {"198.51.100.9", "203.0.113.5", "203.0.113.6", "198.51.100.9"},
        {"10.2.0.1", "203.0.113.5", "", "10.2.0.1"},
        {"127.0.0.1", "", "", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.5", "", "203.0.113.5"},
        {"127.0.0.1", "", " 203.0.113.6 ", "203.0.113.6"},
        {"127.0.0.1", "203.0.113.5", "203.0.113.6", "203.0.113.5"},
        // The right-most untrusted entry: what the client wrote to the left proves nothing.
        {"127.0.0.1", "1.1.1.1, 203.0.113.5", "", "203.0.113.5"},
        {"127.0.0.1", "1.1.1.1, 203.0.113.5, 10.1.2.3", "", "203.0.113.5"},
        {"127.0.0.1", "10.1.0.7,10.1.2.3", "", "10.1.0.7"},
        // A malformed entry ends the walk at the hop that wrote it.
        {"127.0.0.1", "203.0.113.5, junk", "", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.5, junk, 10.1.2.3", "", "10.1.2.3"},
        {"127.0.0.1", "unknown", "203.0.113.6", "127.0.0.1"},
        // One spelling per address, as the lockout keys need.
        {"127.0.0.1", "2001:DB8:0:0::1", "", "2001:db8::1"},
        {"127.0.0.1", "::ffff:203.0.113.5", "", "203.0.113.5"},
        {"fd00::2", "203.0.113.5", "", "203.0.113.5"},
        {"::1", "203.0.113.5", "", "::1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxies.ClientAddress(c.peer, c.forwardedFor, c.realIp), c.client)
            << c.peer << " / " << c.forwardedFor << " / " << c.realIp;
    }
    // With no networks added even a loopback peer is not believed, so the headers have no effect
    // by default.
    TrustedProxies none;
    EXPECT_EQ(none.ClientAddress("127.0.0.1", "203.0.113.5", "203.0.113.6"), "127.0.0.1");
}

}  // namespace
