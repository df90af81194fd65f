// ReplyText: which titles and aliases may enter, and their Latin-1 bytes.
#include <gtest/gtest.h>

#include "server/protocol/ReplyText.h"

namespace {

TEST(ReplyTextTest, AllowedAndRefused) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"Weekly cup", true},
        {"Sp\xC3\xA4ti \xC2\xBD-Open!", true},  // Latin-1 letters and signs
        {"a&b (c) [d] 'e' \"f\" ~^*+,;:?/\\", true},
        {"", false},
        {" lead", false},
        {"trail ", false},
        {"50%", false},
        {"#1", false},
        {"<b>", false},
        {"a=b", false},
        {"a|b", false},
        {"tab\there", false},
        {"new\nline", false},
        {"del\x7F", false},
        {"c1\xC2\x85", false},         // U+0085
        {"euro \xE2\x82\xAC", false},  // above U+00FF
        {"\xE4 not UTF-8", false},
        {"B\xC2\xADob", false},       // soft hyphen: reads as "Bob"
        {"Bob\xC2\xA0", false},       // trailing no-break space
        {"Bob\xC2\xA0Smith", false},  // no-break space inside
        {"B\xE2\x80\x8Bob", false},   // zero-width space (above U+00FF)
        {"\xE2\x80\xAE"
         "boB",
         false},  // right-to-left override
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyTextProblem(c.text, 40).empty(), c.ok)
            << c.text << ": " << ReplyTextProblem(c.text, 40);
    }
}

TEST(ReplyTextTest, LengthCountsCharactersNotBytes) {
    EXPECT_TRUE(ReplyTextProblem(std::string(20, 'a'), 20).empty());
    EXPECT_FALSE(ReplyTextProblem(std::string(21, 'a'), 20).empty());
    std::string umlauts;
    for (int i = 0; i < 20; ++i) umlauts += "\xC3\xA4";
    EXPECT_TRUE(ReplyTextProblem(umlauts, 20).empty());
}

TEST(ReplyTextTest, Latin1Bytes) {
    EXPECT_EQ(ToLatin1("Sp\xC3\xA4ti \xC3\xBF"), "Sp\xE4ti \xFF");
    EXPECT_EQ(ToLatin1("plain"), "plain");
}

}  // namespace
