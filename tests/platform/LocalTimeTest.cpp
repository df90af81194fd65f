// Tests of the string table texts and the local clock in seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Clock.h"
#include "platform/StringTable.h"

namespace {

TEST(StringTableTest, EntriesByNumberAndMissingOnesAreEmpty) {
    EXPECT_EQ(LoadText(StringIds::kRegistryPath), WString(u"Software\\ta-mon\\Quellorbit"));
    EXPECT_TRUE(LoadText(9999).IsEmpty());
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
