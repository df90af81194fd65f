// Tests of the string table, the server address setting and the local clock in seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/resources/TextResources.h"
#include "platform/Clock.h"

namespace {

TEST(TextResourcesTest, StringTableEntries) {
    EXPECT_EQ(LoadText(StringIds::kRegistryPath), WString(u"Software\\ta-mon\\Quellorbit"));
    EXPECT_TRUE(LoadText(9999).IsEmpty());
}

TEST(TextResourcesTest, ParsesServerAddressesAndRejectsUnsafeOnes) {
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
        EXPECT_EQ(ParseServerAddress(c.text, &host, &port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, WString(c.host));
            EXPECT_EQ(port, c.port);
        }
    }
}

// The override given for the run wins over the environment, which wins over the table; unusable
// values are passed over. The override cannot be taken back, so this is one test in order.
TEST(TextResourcesTest, ServerHostComesFromOverrideThenEnvironmentThenTable) {
    unsetenv("QUELLORBIT_SERVER");
    // The built-in server is where `quellorbit-server serve` listens by default, so that a game
    // and a server started on one machine with their defaults meet.
    EXPECT_EQ(LoadText(StringIds::kServerHost), WString(u"localhost:8080"));
    setenv("QUELLORBIT_SERVER", "env.example:8080", 1);
    EXPECT_EQ(LoadText(StringIds::kServerHost), WString(u"env.example:8080"));
    setenv("QUELLORBIT_SERVER", "bad host", 1);
    EXPECT_EQ(LoadText(StringIds::kServerHost), WString(u"localhost:8080"));

    SetServerHostOverride(u"cli.example:81");
    EXPECT_EQ(LoadText(StringIds::kServerHost), WString(u"cli.example:81"));
    SetServerHostOverride(u"bad/host");  // ignored, the last good one stays
    EXPECT_EQ(LoadText(StringIds::kServerHost), WString(u"cli.example:81"));
    unsetenv("QUELLORBIT_SERVER");
}

class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_oldTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        EnableVirtualClock();
    }
    void TearDown() override {
        unsetenv("QUELLORBIT_TIME");
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    std::string m_oldTz;
    bool m_hadTz = false;
};

TEST_F(LocalTimeTest, EpochIsZeroWhereLocalTimeIsUniversalAndTheVirtualStartIsKnown) {
    SetZone("UTC");
    setenv("QUELLORBIT_TIME", "1970-01-01 00:00:00", 1);
    EXPECT_EQ(LocalTimeSeconds(), 0);
    unsetenv("QUELLORBIT_TIME");
    EXPECT_EQ(LocalTimeSeconds(), 1767268800);  // 2026-01-01 12:00:00
    AdvanceClockTo(kVirtualClockStart + 61999);
    EXPECT_EQ(LocalTimeSeconds(), 1767268800 + 61);
    // In a zone one hour east the same wall-clock time is an hour earlier in universal time.
    SetZone("CET-1");
    EXPECT_EQ(LocalTimeSeconds(), 1767268800 + 61 - 3600);
}

// Seconds broken down again give the virtual clock's date back, on both sides of a summer-time
// change too.
TEST_F(LocalTimeTest, BreakDownIsTheInverseForTheVirtualClocksDates) {
    const char* zones[] = {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3"};
    const char* dates[] = {"2026-01-01 12:00:00", "2026-03-29 01:59:59", "2026-03-29 03:00:00",
                           "2026-10-25 01:30:00", "2026-10-25 02:30:00", "2026-10-25 03:30:00",
                           "2037-12-31 23:59:59"};
    for (const char* zone : zones) {
        SetZone(zone);
        for (const char* date : dates) {
            SCOPED_TRACE(std::string(zone) + " " + date);
            setenv("QUELLORBIT_TIME", date, 1);
            const LocalTime now = GetLocalTime();
            const LocalDate back = BreakDownLocalTime(LocalTimeSeconds());
            EXPECT_EQ(back.year, now.year);
            EXPECT_EQ(back.month, now.month);
            EXPECT_EQ(back.day, now.day);
            EXPECT_EQ(back.hour, now.hour);
            EXPECT_EQ(back.minute, now.minute);
            EXPECT_EQ(back.second, now.second);
        }
    }
}

}  // namespace
