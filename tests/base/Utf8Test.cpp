// Utf8 tests: well-formed text survives both ways; every kind of malformed input becomes U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace {

TEST(Utf8Test, DecodesWellFormedTextAndReplacesWhatIsMalformed) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // Literals are split before "A" because A is a hex digit and would otherwise join the escape.
    // A sequence cut short costs one U+FFFD and must not swallow the byte that broke it; an
    // encoded surrogate or a value past the range gives one U+FFFD for the whole sequence.
    const Case cases[] = {
        {"ascii, two and three bytes", "A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
        {"four bytes to a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"stray continuation",
         "\x80"
         "A",
         u"\uFFFDA"},
        {"cut short: the next byte starts anew",
         "\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"no such lead byte",
         "\xF8"
         "A",
         u"\uFFFDA"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(Utf8Test, EncodesPairsAsOneCodePointAndLoneSurrogatesAsReplacement) {
    EXPECT_EQ(Utf16ToUtf8(u"A\u00E9\u20AC\xD83D\xDE00"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A high surrogate with no low one after it is replaced alone, and the A that follows must
    // survive. EF BF BD is U+FFFD in UTF-8.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD800"
                                         u"A")),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
}

}  // namespace
