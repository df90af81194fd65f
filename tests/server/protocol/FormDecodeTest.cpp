// FormDecode: the strict form rules, as a table.
#include <gtest/gtest.h>

#include "server/protocol/FormDecode.h"

namespace {

struct Case {
    const char* name;
    const char* body;
    bool ok;
    // Compared in order with All(), so the fields must keep the order of the body. Unused when ok
    // is false.
    std::vector<std::pair<std::string, std::string>> fields;
};

TEST(FormDecodeTest, Table) {
    // Pairs are split before escapes are decoded, so "%3d%26" yields the data "=&" and no new
    // pair. Names are compared after decoding, which makes "a=1&%61=2" a duplicate. Control bytes
    // are refused only in raw form; "%0A" is allowed as data.
    const Case cases[] = {
        {"plain", "a=1&b=two", true, {{"a", "1"}, {"b", "two"}}},
        {"plus is a space", "n=Jo+Ann", true, {{"n", "Jo Ann"}}},
        {"escaped plus stays", "n=a%2Bb", true, {{"n", "a+b"}}},
        {"escapes in either case", "n=%c3%A4%3d%26", true, {{"n", "\xC3\xA4=&"}}},
        {"escaped names", "%6Eame=x", true, {{"name", "x"}}},
        {"empty value", "a=&b=", true, {{"a", ""}, {"b", ""}}},
        {"value holding '='", "a=b=c", true, {{"a", "b=c"}}},
        {"empty pairs skipped", "&a=1&&b=2&", true, {{"a", "1"}, {"b", "2"}}},
        {"empty body", "", true, {}},
        {"Latin-1 bytes become UTF-8", "n=%E4", true, {{"n", "\xC3\xA4"}}},
        {"raw UTF-8 passes", "n=\xC3\xA4", true, {{"n", "\xC3\xA4"}}},
        {"percent at the end", "a=1%", false, {}},
        {"percent with one digit", "a=%4", false, {}},
        {"percent with non-hex", "a=%G1", false, {}},
        {"percent sign alone in name", "%=1", false, {}},
        {"pair without '='", "a=1&flag", false, {}},
        {"empty name", "=1", false, {}},
        {"name twice", "a=1&a=2", false, {}},
        {"name twice by escaping", "a=1&%61=2", false, {}},
        {"raw control byte", "a=1\n", false, {}},
        {"raw tab", "a=\t", false, {}},
        {"escaped control byte is data", "a=%0A", true, {{"a", "\n"}}},
    };
    for (const Case& c : cases) {
        std::string why;
        auto fields = DecodeForm(c.body, &why);
        // This has to stop the test on a mismatch, because the code below reads fields without
        // asking again whether it holds a value.
        ASSERT_EQ(fields.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(fields->All(), c.fields) << c.name;
    }
}

TEST(FormDecodeTest, FindGivesTheValueOrNone) {
    // The reason is optional: a caller that doesn't need it passes nullptr.
    auto fields = DecodeForm("cmd=getTourList&tour=3", nullptr);
    ASSERT_TRUE(fields);
    ASSERT_NE(fields->Find("tour"), nullptr);
    EXPECT_EQ(*fields->Find("tour"), "3");
    // Names are case-sensitive, and a missing one gives nullptr, which keeps it distinct from a
    // field sent with an empty value.
    EXPECT_EQ(fields->Find("Tour"), nullptr);
    EXPECT_EQ(fields->Find("login"), nullptr);
}

TEST(FormDecodeTest, Utf8Validity) {
    EXPECT_TRUE(IsUtf8("plain"));
    // Valid sequences of two, three and four bytes in a row.
    EXPECT_TRUE(IsUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB2"));
    EXPECT_FALSE(IsUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(IsUtf8("\xC3"));              // cut short
    // E4 announces a three-byte sequence, but the r after it is no continuation byte.
    EXPECT_FALSE(IsUtf8("\xE4rger"));          // Latin-1
    // E4 is split over two bytes: its top two bits give C0 + 3 = C3, its low six bits give 80 + 24
    // = A4, all in hex.
    EXPECT_EQ(Latin1ToUtf8("\xE4rger"), "\xC3\xA4rger");
}

}  // namespace
