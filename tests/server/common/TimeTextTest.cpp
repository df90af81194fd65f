// TimeText: local times in and out, durations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "server/common/TimeText.h"

namespace {

// Runs the body with TZ set, then restores it.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The text is copied into m_old before setenv runs, because setenv may change or free the
        // storage that getenv's pointer refers to.
        const char* old = std::getenv("TZ");
        if (old) m_old = old;
        m_had = old != nullptr;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it last read, and localtime_r need not look at TZ again, so
        // tzset must follow each change of the variable, here and in the destructor.
        tzset();
    }
    ~TimeZone() {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string m_old;
    // Kept apart from m_old, since TZ set to an empty text and TZ not set at all are different
    // states, and the destructor must bring back the right one.
    bool m_had = false;
};

TEST(TimeTextTest, LocalTimesAreReadAndWrittenInTheZone) {
    {
        TimeZone utc("UTC");
        EXPECT_EQ(ParseLocalTime("2026-12-01 12:00"), 1796126400);
        EXPECT_EQ(FormatLocalTime(1796126400), "2026-12-01 12:00");
    }
    {
        TimeZone berlin("Europe/Berlin");
        EXPECT_EQ(ParseLocalTime("2026-12-01 13:00"), 1796126400);  // UTC+1 in winter
        EXPECT_EQ(FormatLocalTime(1796126400), "2026-12-01 13:00");
        EXPECT_EQ(ParseLocalTime("2026-07-01 14:00:30"), 1782907230);  // UTC+2 in summer
    }
    // Both TimeZone blocks have ended, so this runs in whatever zone the machine has; the UTC form
    // must not depend on it.
    EXPECT_EQ(FormatUtcIso(1796126400), "2026-12-01T12:00:00Z");
}

TEST(TimeTextTest, TimesForTheAdminNameTheZoneInForceThen) {
    struct Case {
        const char* zone;
        int64_t utc;
        const char* text;
    } cases[] = {
        {"UTC", 1796126400, "2026-12-01 12:00 UTC"},
        {"Europe/Berlin", 1796126400, "2026-12-01 13:00 CET"},
        {"Europe/Berlin", 1782907200, "2026-07-01 14:00 CEST"},  // summer time
        {"Asia/Kolkata", 1796126400, "2026-12-01 17:30 IST"},
        {"<+0545>-5:45", 1796126400, "2026-12-01 17:45 +0545"},  // a zone named by its offset
    };
    // POSIX zone texts count offsets west of Greenwich, so "<+0545>-5:45" lies east: 12:00 UTC
    // becomes 17:45 there, and the name in the angle brackets is what gets printed.
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(FormatLocalTimeWithZone(c.utc), c.text) << c.zone;
    }
}

TEST(TimeTextTest, MalformedTimesAreRefused) {
    // Some of these have the right shape but name no real time. mktime alone would turn February
    // 30 into March 2, so a refusal needs a check of its own. The trailing space shows that the
    // whole text must match.
    for (const char* bad : {"", "2026-12-01", "2026-12-01 12", "2026-13-01 12:00", "2026-02-30 12:00",
                            "2026-12-01 24:00", "2026-12-01 12:60", "26-12-01 12:00", "2026/12/01 12:00",
                            "2026-12-01 12:00 ", "2026-12-01 12:00:61"}) {
        EXPECT_FALSE(ParseLocalTime(bad)) << bad;
    }
}

TEST(TimeTextTest, Durations) {
    EXPECT_EQ(ParseDuration("90"), 90);
    EXPECT_EQ(ParseDuration("90s"), 90);
    EXPECT_EQ(ParseDuration("15m"), 900);
    EXPECT_EQ(ParseDuration("2h"), 7200);
    EXPECT_EQ(ParseDuration("7d"), 604800);
    EXPECT_EQ(ParseDuration("0"), 0);
    // The last text would fit 32 bits (1234567890 is below 2147483648) and is refused all the
    // same, so ten digits are too many even without overflow.
    for (const char* bad : {"", "m", "-5m", "1.5h", "5 m", "5x", "1234567890"})
        EXPECT_FALSE(ParseDuration(bad)) << bad;
}

}  // namespace
