// Tests of typed text reaching the window's queue as WM_CHAR messages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

std::vector<uintptr_t> TypedUnits(const char* utf8) {
    const WindowHandle window = CreateAppWindow(u"text", WindowOptions{true}, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    PostTypedText(utf8);
    std::vector<uintptr_t> units;
    for (WindowMessage m; PeekWindowMessage(&m);) {
        EXPECT_EQ(m.message, static_cast<uint32_t>(WM_CHAR));
        units.push_back(m.wparam);
    }
    DestroyAppWindow(window);
    return units;
}

// Well-formed text arrives unit by unit; a malformed sequence (an encoded surrogate, a lead byte
// that UTF-8 does not have) arrives as U+FFFD, never as a lone surrogate.
TEST(WindowTextInputTest, TypedTextArrivesAsUtf16UnitsWithMalformedSequencesReplaced) {
    struct Case {
        const char* name;
        const char* utf8;
        std::vector<uintptr_t> units;
    };
    const Case cases[] = {
        {"ascii and a two-byte letter", "a\xC3\xA9", {u'a', 0xE9}},
        {"past U+FFFF as a pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"an encoded surrogate",
         "\xED\xA0\x80"
         "b",
         {0xFFFD, u'b'}},
        {"no such lead byte",
         "\xF8"
         "c",
         {0xFFFD, u'c'}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(TypedUnits(c.utf8), c.units) << c.name;
}

}  // namespace
