// Tests of reading the text form of a score log: the items the game writes, and every way a
// text can differ from what it writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/check/ScoreLogReader.h"

// Beside the type, where GoogleTest looks for it.
void PrintTo(const ScoreLogEntry& e, std::ostream* os) {
    *os << "{" << e.code << ", " << e.value << "}";
}

namespace {

TEST(ScoreLogReaderTest, ReadsWhatTheGameWrites) {
    struct Case {
        const char* text;
        std::vector<ScoreLogEntry> entries;
    };
    const Case cases[] = {
        {"A15/A64D2/22/A546/", {{0xA1, 5}, {0xA6, 1234}, {34, -1}, {0xA5, 70}}},
        {"9/", {{9, -1}}},
        {"0/F/7F/", {{0, -1}, {15, -1}, {127, -1}}},
        {"A10/A3FFFFFFFE/A480000000/", {{0xA1, 0}, {0xA3, -2}, {0xA4, INT32_MIN}}},
        {"A67FFFFFFF/FF1/801/", {{0xA6, INT32_MAX}, {0xFF, 1}, {0x80, 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScoreLogReader reader;
        ASSERT_TRUE(reader.Read(c.text)) << reader.Error();
        EXPECT_EQ(reader.Entries(), c.entries);
        EXPECT_EQ(reader.Error(), "");
    }
}

TEST(ScoreLogReaderTest, RefusesTextTheGameNeverWrites) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"A15/A546", "item 2 of the score log has no closing \"/\""},
        {"A15//", "item 2 of the score log is empty"},
        {"/", "item 1 of the score log is empty"},
        {"a15/", "item 1 of the score log holds a character that is not an upper-case hexadecimal digit"},
        {"A1 5/", "not an upper-case hexadecimal digit"},
        {"A15/\n", "item 2 of the score log has no closing"},
        {"22/-1/", "item 2 of the score log holds a character"},
        {"09/", "item 1 of the score log has a leading zero"},
        {"00/", "has a leading zero"},
        {"A1/", "has a code from 80 up without a value"},
        {"80/", "without a value"},
        {"A105/", "has a value with a leading zero"},
        {"A1123456789/", "has a value longer than eight digits"},
        {"123/", "is a move code longer than two digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScoreLogReader reader;
        EXPECT_FALSE(reader.Read(c.text));
        EXPECT_NE(reader.Error().find(c.error), std::string::npos) << reader.Error();
        EXPECT_TRUE(reader.Entries().empty()) << "no half-read log";
    }
}

TEST(ScoreLogReaderTest, AReaderReadsAgainFromScratch) {
    ScoreLogReader reader;
    ASSERT_FALSE(reader.Read("A1/"));
    ASSERT_TRUE(reader.Read("A15/"));
    EXPECT_EQ(reader.Error(), "");
    ASSERT_EQ(reader.Entries().size(), 1u);
    ASSERT_TRUE(reader.Read("9/22/"));
    EXPECT_EQ(reader.Entries().size(), 2u);
}

}  // namespace
