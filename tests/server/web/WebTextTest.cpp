// The web pages' escaping and relative times: every byte through the one HTML escape, path
// segments there and back, JSON strings, and the reader's "2 h ago".
#include <gtest/gtest.h>

#include <string>

#include "server/web/WebText.h"

namespace {

TEST(WebTextTest, EscapeHtmlRewritesTheFiveMarkupCharactersAndKeepsEveryOtherByte) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string text(1, static_cast<char>(byte));
        std::string escaped = EscapeHtml(text);
        switch (byte) {
            case '&':
                EXPECT_EQ(escaped, "&amp;");
                break;
            case '<':
                EXPECT_EQ(escaped, "&lt;");
                break;
            case '>':
                EXPECT_EQ(escaped, "&gt;");
                break;
            case '"':
                EXPECT_EQ(escaped, "&quot;");
                break;
            case '\'':
                EXPECT_EQ(escaped, "&#39;");
                break;
            default:
                EXPECT_EQ(escaped, text) << "byte " << byte;
        }
    }
    // Classes mixed: letters, digits, space, controls, markup, UTF-8 of two, three and four bytes.
    EXPECT_EQ(EscapeHtml("a1 \t<b>\"x\"&'y' \xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB1"),
              "a1 \t&lt;b&gt;&quot;x&quot;&amp;&#39;y&#39; \xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB1");
    // Escaping is not undone by escaping again: an entity in a title shows as typed.
    EXPECT_EQ(EscapeHtml("&amp;"), "&amp;amp;");
    EXPECT_EQ(EscapeHtml(""), "");
}

TEST(WebTextTest, PathSegmentsGoThereAndBackForEveryPrintableByte) {
    std::string all;
    for (int byte = 0x20; byte < 256; ++byte) {
        if (byte != 0x7F) all += static_cast<char>(byte);
    }
    std::string encoded = EncodePathSegment(all);
    EXPECT_EQ(
        encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
        std::string::npos);
    EXPECT_EQ(DecodePathSegment(encoded), all);
    EXPECT_EQ(EncodePathSegment("a/b c&d"), "a%2Fb%20c%26d");
    EXPECT_EQ(DecodePathSegment("a+b"), "a+b");  // "+" is no space in a path
    for (const char* bad : {"%", "%4", "%zz", "a%0A", "%7F", "%00"}) {
        EXPECT_FALSE(DecodePathSegment(bad)) << bad;
    }
}

TEST(WebTextTest, JsonStringsEscapeQuotesBackslashesAndControls) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\x01\n\x1f\x7f", 4)), "\"\\u0001\\u000a\\u001f\\u007f\"");
    EXPECT_EQ(JsonString("Cup & <Co> \xC3\xA4"), "\"Cup & <Co> \xC3\xA4\"");
}

TEST(WebTextTest, FormatAgoSaysItAsAReaderWould) {
    const int64_t now = 1000000000;
    struct Case {
        int64_t offset;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "just now"}, Case{-59, "just now"}, Case{-60, "1 min ago"}, Case{-3599, "59 min ago"},
          Case{-7200, "2 h ago"}, Case{-47 * 3600, "47 h ago"}, Case{-3 * 86400, "3 d ago"},
          Case{30, "in a moment"}, Case{4 * 3600 + 5, "in 4 h"}, Case{6 * 86400, "in 6 d"}}) {
        EXPECT_EQ(FormatAgo(now + c.offset, now), c.text) << c.offset;
    }
}

}  // namespace
