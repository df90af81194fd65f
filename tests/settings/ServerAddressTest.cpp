// Tests of the tournament server's address: its check and where it comes from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Registry.h"
#include "platform/RegistryTempHive.h"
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
        // The scheme: https defaults to 443; only the two schemes, in lower case, with a host.
        {u"https://club.example.org", true, u"club.example.org", 443},
        {u"https://club.example.org:8443", true, u"club.example.org", 8443},
        {u"http://club.example.org", true, u"club.example.org", 80},
        {u"https://[::1]:9", true, u"[::1]", 9},
        {u"https://", false, nullptr, 0},
        {u"ftp://club.example.org", false, nullptr, 0},
        {u"HTTPS://club.example.org", false, nullptr, 0},
        {u"https://https://club.example.org", false, nullptr, 0},
        {u"https://club.example.org/", false, nullptr, 0},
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
    ServerAddress::ForgetForTests();
}

TEST(ServerAddressTest, SchemesAreParsedAndOnlyPlainRemoteServersAreFlagged) {
    HttpScheme scheme = HttpScheme::kHttp;
    ASSERT_TRUE(ServerAddress::Parse(u"https://club.example", nullptr, nullptr, &scheme));
    EXPECT_EQ(scheme, HttpScheme::kHttps);
    ASSERT_TRUE(ServerAddress::Parse(u"club.example", nullptr, nullptr, &scheme));
    EXPECT_EQ(scheme, HttpScheme::kHttp);
    for (const char16_t* remote : {u"club.example", u"http://club.example:8080", u"10.0.0.7", u"[fe80::1]"})
        EXPECT_TRUE(ServerAddress::IsPlainRemote(remote)) << WString(remote).ToUtf8();
    for (const char16_t* safe :
         {u"localhost:8080", u"127.0.0.1", u"http://[::1]:80", u"https://club.example"})
        EXPECT_FALSE(ServerAddress::IsPlainRemote(safe)) << WString(safe).ToUtf8();
    EXPECT_TRUE(ServerAddress::SameServer(u"club.example", u"http://club.example:80"));
    EXPECT_TRUE(ServerAddress::SameServer(u"https://club.example", u"https://club.example:443"));
    EXPECT_FALSE(ServerAddress::SameServer(u"club.example", u"https://club.example"));
    EXPECT_FALSE(ServerAddress::SameServer(u"club.example:8080", u"club.example:8081"));
}

// The stored address is read once at the start and passed over when unusable; the command line
// and the environment win over it for one run; the player's choice wins over everything and is
// stored for the next start.
TEST(ServerAddressTest, TheStoredServerIsUsedUnlessTheRunOverridesItAndAChoiceIsStored) {
    RegistryTempHive hive;
    unsetenv("QUELLORBIT_SERVER");
    ServerAddress::ForgetForTests();
    auto store = [](const char16_t* text) {
        Registry::Key key;
        ASSERT_EQ(Registry::CreateKey(Registry::kCurrentUser, u"Software\\ta-mon\\Quellorbit", &key),
                  Registry::kOk);
        const WString value(text);
        ASSERT_EQ(Registry::SetValue(key, ServerAddress::kStoredName, Registry::kRegSz, value.c_str(),
                                     static_cast<uint32_t>(value.Length() * sizeof(char16_t))),
                  Registry::kOk);
    };
    store(u"bad host");
    ServerAddress::LoadStored();
    EXPECT_EQ(ServerAddress::Stored(), WString());
    EXPECT_EQ(ServerAddress::Current(), BuiltIn());

    store(u"https://club.example");
    ServerAddress::LoadStored();
    EXPECT_EQ(ServerAddress::Current(), WString(u"https://club.example"));
    setenv("QUELLORBIT_SERVER", "env.example:8080", 1);
    EXPECT_EQ(ServerAddress::Current(), WString(u"env.example:8080"));
    ServerAddress::SetOverride(u"cli.example:81");
    EXPECT_EQ(ServerAddress::Current(), WString(u"cli.example:81"));

    EXPECT_FALSE(ServerAddress::Store(u"not an address"));
    EXPECT_EQ(ServerAddress::Current(), WString(u"cli.example:81"));
    EXPECT_TRUE(ServerAddress::Store(u"https://other.example:8443"));
    EXPECT_EQ(ServerAddress::Current(), WString(u"https://other.example:8443"));
    // The next start reads it back.
    ServerAddress::ForgetForTests();
    unsetenv("QUELLORBIT_SERVER");
    ServerAddress::LoadStored();
    EXPECT_EQ(ServerAddress::Current(), WString(u"https://other.example:8443"));
    ServerAddress::ForgetForTests();
}

}  // namespace
