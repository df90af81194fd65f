// Tests of the tournament server's address: its check and where it comes from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/StringTable.h"
#include "settings/ServerAddress.h"

namespace {

// The built-in address, string table entry 2.
WString BuiltIn() {
    return LoadText(StringIds::kServerHost);
}

TEST(ServerAddressTest, ParsesServerAddressesAndRejectsUnsafeOnes) {
    const struct {
        const char16_t* text;
        bool ok;
        const char16_t* host;
        int32_t port;
    } cases[] = {
        {u"localhost", true, u"localhost", 80},
        {u"games.example.org:8080", true, u"games.example.org", 8080},
        {u"10.0.0.7:1", true, u"10.0.0.7", 1},
        {u"[::1]:65535", true, u"[::1]", 65535},
        {u"[fe80::2]", true, u"[fe80::2]", 80},
        {u"", false, nullptr, 0},
        {u":80", false, nullptr, 0},
        {u"host:", false, nullptr, 0},
        {u"host:0", false, nullptr, 0},
        {u"host:65536", false, nullptr, 0},
        {u"host:80x", false, nullptr, 0},
        {u"host/path", false, nullptr, 0},
        {u"host\r\nX-Injected: 1", false, nullptr, 0},
        {u"user@host", false, nullptr, 0},
        {u"[::1", false, nullptr, 0},
        {u"[::1]x", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        WString host = u"unchanged";
        int32_t port = -1;
        EXPECT_EQ(ServerAddress::Parse(c.text, &host, &port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, WString(c.host));
            EXPECT_EQ(port, c.port);
        }
    }
}

// The override given for the run wins over the environment, which wins over the table; unusable
// values are passed over. The override cannot be taken back, so this is one test in order.
TEST(ServerAddressTest, ServerHostComesFromOverrideThenEnvironmentThenTable) {
    unsetenv("QUELLORBIT_SERVER");
    // The built-in server is where `quellorbit-server serve` listens by default, so that a game
    // and a server started on one machine with their defaults meet.
    EXPECT_EQ(BuiltIn(), WString(u"localhost:8080"));
    EXPECT_EQ(ServerAddress::Current(), BuiltIn());
    setenv("QUELLORBIT_SERVER", "env.example:8080", 1);
    EXPECT_EQ(ServerAddress::Current(), WString(u"env.example:8080"));
    setenv("QUELLORBIT_SERVER", "bad host", 1);
    EXPECT_EQ(ServerAddress::Current(), BuiltIn());

    ServerAddress::SetOverride(u"cli.example:81");
    EXPECT_EQ(ServerAddress::Current(), WString(u"cli.example:81"));
    ServerAddress::SetOverride(u"bad/host");  // ignored, the last good one stays
    EXPECT_EQ(ServerAddress::Current(), WString(u"cli.example:81"));
    unsetenv("QUELLORBIT_SERVER");
}

}  // namespace
