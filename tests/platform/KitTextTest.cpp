// Tests of text: bitmap fonts built from a glyph strip in the documented layout, and the kit's
// built-in 7-pixel font.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"
#include "platform/KitTestPictures.h"

using kittest::At;
using kittest::FillWith;
using kittest::FontStrip;
using kittest::MakeStripFont;
using kittest::Scatter;
using kittest::Snapshot;

namespace {

// Checks DrawTextW along its two paths: with a bitmap font cut from a generated strip, and with a
// colour, which selects the built-in glyphs. The bitmap tests work out expected cells, advances
// and pixels from the strip generator and CellOf rather than from the font under test. The
// built-in tests turn a drawn character into rows of text, or compare a clipped drawing with an
// unclipped one. Drawing is compared over the whole surface, so a stray pixel beside the text
// fails too.
constexpr int32_t kFontHeight = 6;

// The cell a character lands in, by the documented order of the strip.
int32_t CellOf(char16_t c) {
    // The two ranges sit back to back: 'A' (0x41) gives cell 33, '~' gives 94, and 0xA0 follows at
    // 95, so 0xFF ends at 190. Codes outside both ranges fall through to the question mark's cell,
    // 31.
    if (c >= 0x20 && c <= 0x7E) return c - 0x20;
    if (c >= 0xA0 && c <= 0xFF) return c - 0xA0 + 95;
    return '?' - 0x20;
}

class KitBitmapText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MakeStripFont(font, kFontHeight), kKitOk); }
    KitBitmapFont font;
};

TEST_F(KitBitmapText, CellsStartAtTheMarkersAndPaddingIsIgnored) {
    ASSERT_TRUE(font.HasGlyphs());
    for (char16_t c = 0x20; c <= 0xFF; ++c) {
        // Jumps over 0x7F to 0x9F, which have no cell of their own; the body then goes on with
        // 0xA0 in the same pass.
        if (c == 0x7F) {
            c = 0xA0;
        }
        const int32_t cell = CellOf(c);
        ASSERT_EQ(font.GlyphLeft(cell), FontStrip::CellLeft(cell)) << int{c};
        ASSERT_EQ(font.CharWidth(c), FontStrip::CellWidth(cell)) << int{c};
    }
}

// The table takes both ends of each range and the codes just outside: 0x7E gives 94 but 0x7F gives
// 31, and 0xFF gives 190 but 0x100 gives 31.
TEST(KitBitmapFont, GlyphIndexCoversBothRangesAndSendsTheRestToQuestionMark) {
    const struct {
        char16_t c;
        int32_t index;
    } cases[] = {{u' ', 0},    {u'?', 31},   {u'~', 94},   {0x00A0, 95}, {0x00FF, 190},
                 {0x001F, 31}, {0x007F, 31}, {0x009F, 31}, {0x0100, 31}, {0xFFFF, 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(KitBitmapFont::GlyphIndex(c.c), c.index) << int{c.c};
    }
}

// The first two widths cut a good strip just before a marker column: CellLeft(100) leaves cells 0
// to 99, and CellLeft(kGlyphCount) leaves out only the marker that closes the last cell. Lacking
// even that one, the strip is refused as a whole.
TEST(KitBitmapFont, StripsWithoutTheFullMarkerRowGiveNoGlyphs) {
    KitBitmapFont font;
    ASSERT_EQ(MakeStripFont(font, kFontHeight), kKitOk);  // a working font first: failure must clear it
    struct Case {
        const char* name;
        int32_t width;  // the first `width` columns of a good strip
    } cases[] = {{"100 cells", FontStrip::CellLeft(100)},
                 {"one marker short", FontStrip::CellLeft(KitBitmapFont::kGlyphCount)},
                 {"empty surface", 0}};
    KitSurface target;
    target.CreateSurface(kKitSurfaceOffscreen, 20, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the pixels of the font that worked. If the failing CreateFont kept its glyphs,
        // text would be cut at cell positions that belong to the old strip.
        font.CreateSurface(kKitSurfaceOffscreen, c.width, kFontHeight);
        FillWith(font, [](int32_t x, int32_t y) { return FontStrip::Pixel(x, y, kFontHeight); });
        font.SetColorKey(Kit565ToColor(FontStrip::kKey));
        EXPECT_EQ(font.CreateFont(0, nullptr), kKitFail);
        EXPECT_FALSE(font.HasGlyphs());
        EXPECT_EQ(font.CharWidth(u'a'), 0);
        int32_t width = -1;
        EXPECT_EQ(target.DrawTextW(0, 0, u"abc", &font, kKitTextDraw, nullptr, &width), kKitFail);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(Snapshot(target), std::vector<uint16_t>(160, 0));
    }
}

TEST_F(KitBitmapText, MeasureReportsTheSumOfAdvancesAndDrawsNothing) {
    KitSurface target;
    target.CreateSurface(kKitSurfaceOffscreen, 30, 10);
    FillWith(target, [](int32_t x, int32_t y) { return Scatter(x + 30 * y); });
    const std::vector<uint16_t> before = Snapshot(target);
    const struct {
        const char16_t* text;
        int32_t width;
    } cases[] = {
        {u"", 0},
        {u"abc", FontStrip::CellWidth(CellOf('a')) + FontStrip::CellWidth(CellOf('b')) +
                     FontStrip::CellWidth(CellOf('c'))},
        {u"\u00E9", FontStrip::CellWidth(CellOf(0xE9))},
        {u"\u4E2D", FontStrip::CellWidth(CellOf('?'))},
    };
    for (const auto& c : cases) {
        int32_t width = -1;
        EXPECT_EQ(target.DrawTextW(3, 4, c.text, &font, kKitTextMeasure, nullptr, &width), kKitOk);
        EXPECT_EQ(width, c.width);
    }
    EXPECT_EQ(Snapshot(target), before);
    int32_t width = -1;
    EXPECT_EQ(target.DrawTextW(0, 0, nullptr, &font, kKitTextMeasure, nullptr, &width), kKitFail);
    EXPECT_EQ(
        target.DrawTextW(0, 0, u"a", static_cast<KitBitmapFont*>(nullptr), kKitTextMeasure, nullptr, &width),
        kKitFail);
}

// Also after the font's key is changed: then the new key decides what is drawn.
TEST_F(KitBitmapText, DrawCopiesGlyphPixelsBelowTheMarkerRowClippedToTheTarget) {
    // Mixes both ranges with U+20AC, which has no cell and so takes the picture and the advance of
    // the question mark.
    const char16_t* text = u"A~ \u00FF?x\u20ACb";
    const struct {
        const char* name;
        int32_t x, y;
    } cases[] = {{"inside", 2, 1},         {"left edge", -4, 0},     {"right and bottom", 12, 4},
                 {"above", 0, -3},         {"far left", INT_MIN, 0}, {"far below", 0, INT_MAX},
                 {"far right", INT_MAX, 2}};
    const uint16_t background = 0x0001;
    KitSurface target, expected;
    target.CreateSurface(kKitSurfaceOffscreen, 30, 8);
    expected.CreateSurface(kKitSurfaceOffscreen, 30, 8);
    // The second round makes an ink colour transparent without calling CreateFont again: pixels of
    // that ink vanish, and those in the strip's own key colour are now copied. Cell positions and
    // advances stay the same.
    for (uint16_t key : {FontStrip::kKey, FontStrip::kInkB}) {
        font.SetColorKey(Kit565ToColor(key));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " with key " << key);
            FillWith(target, [&](int32_t, int32_t) { return background; });
            FillWith(expected, [&](int32_t, int32_t) { return background; });
            // 64 bits, because adding advances to a start at INT_MAX would overflow an int32_t.
            int64_t pen = c.x;
            for (const char16_t* p = text; *p != 0; ++p) {
                const int32_t cell = CellOf(*p);
                // Row 0 holds the markers and is skipped, but it keeps its place: row r lands at y
                // + r. At y = -3 rows 1 to 5 land at -2 to 2, so rows 3 to 5 are seen; at y = 4
                // they land at 5 to 9, and the 8-line target keeps 5 to 7.
                for (int32_t r = 1; r < kFontHeight; ++r) {
                    for (int32_t cx = 0; cx < FontStrip::CellWidth(cell); ++cx) {
                        const uint16_t ink = FontStrip::Pixel(FontStrip::CellLeft(cell) + cx, r, kFontHeight);
                        const int64_t X = pen + cx, Y = int64_t{c.y} + r;
                        if (ink != key && X >= 0 && X < 30 && Y >= 0 && Y < 8) {
                            expected.Pixels()[Y * 30 + X] = ink;
                        }
                    }
                }
                pen += FontStrip::CellWidth(cell);
            }
            int32_t width = -1;
            ASSERT_EQ(target.DrawTextW(c.x, c.y, text, &font, kKitTextDraw, nullptr, &width), kKitOk);
            // The width is the full advance of the text, however much of it was clipped.
            EXPECT_EQ(width, pen - c.x);
            EXPECT_EQ(Snapshot(target), Snapshot(expected));
        }
    }
}

// The advance is fixed: a space counts like a letter, and the two characters outside ASCII give
// 12. The 4 x 4 target shows that the width does not depend on the surface.
TEST(KitBuiltinText, MeasuresSixPixelsPerCharacter) {
    KitSurface target;
    target.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    const struct {
        const char16_t* text;
        int32_t width;
    } cases[] = {{u"", 0}, {u"abc", 18}, {u"a b", 18}, {u"\u00E9\u4E2D", 12}};
    for (const auto& c : cases) {
        int32_t width = -1;
        EXPECT_EQ(target.DrawTextW(0, 0, c.text, KitColor{0xFFFFFF}, kKitTextMeasure, nullptr, &width),
                  kKitOk);
        EXPECT_EQ(width, c.width);
    }
    EXPECT_EQ(Snapshot(target), std::vector<uint16_t>(16, 0));
    EXPECT_EQ(target.DrawTextW(0, 0, nullptr, KitColor{0xFFFFFF}, kKitTextDraw, nullptr, nullptr), kKitFail);
}

// Draws one character at (1, 1) on a blank 8 x 9 surface and returns its picture, '#' = ink.
std::vector<std::string> DrawOne(char16_t c, KitColor colour) {
    KitSurface target;
    target.CreateSurface(kKitSurfaceOffscreen, 8, 9);
    const char16_t text[2] = {c, 0};
    target.DrawTextW(1, 1, text, colour, kKitTextDraw, nullptr, nullptr);
    std::vector<std::string> rows;
    for (int32_t y = 0; y < 9; ++y) {
        std::string row;
        for (int32_t x = 0; x < 8; ++x) {
            uint16_t p = At(target, x, y);
            // A '?' stands for a pixel that is neither blank nor the asked colour. The colour must
            // not convert to 0, or its ink would read as blank.
            row += p == 0 ? '.' : p == KitColorTo565(colour) ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(KitBuiltinText, GlyphsAreUprightInTheColourWithinFiveBySeven) {
    // The stem on the left and the foot at the bottom mean that a mirrored or upside-down glyph
    // cannot match.
    const std::vector<std::string> l = {"........", ".#......", ".#......", ".#......", ".#......",
                                        ".#......", ".#......", ".#####..", "........"};
    EXPECT_EQ(DrawOne(u'L', 0x0000FF), l);
    for (char16_t c = 0x21; c <= 0x7E; ++c) {
        SCOPED_TRACE(testing::Message() << "character " << static_cast<char>(c));
        const std::vector<std::string> rows = DrawOne(c, 0x00FF00);
        int ink = 0;
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const bool inBox = x >= 1 && x < 6 && y >= 1 && y < 8;
                ASSERT_NE(rows[y][x], '?');
                ASSERT_TRUE(rows[y][x] == '.' || inBox) << x << "," << y;
                ink += rows[y][x] == '#';
            }
        }
        EXPECT_GT(ink, 0);
    }
    EXPECT_EQ(DrawOne(u' ', 0x00FF00), std::vector<std::string>(9, "........"));
}

TEST(KitBuiltinText, CharactersOutsideAsciiDrawAsQuestionMark) {
    for (char16_t c : {char16_t{0x1F}, char16_t{0x7F}, char16_t{0xE9}, char16_t{0x4E2D}}) {
        EXPECT_EQ(DrawOne(c, 0xFFFFFF), DrawOne(u'?', 0xFFFFFF)) << int{c};
    }
}

TEST(KitBuiltinText, ClipsAtEveryEdge) {
    // The clipped drawing must equal a window onto the same text drawn on a large canvas.
    const char16_t* text = u"Hello, 42!";
    // Ten characters advance 60 pixels. From x = -61 the text ends before column 0, from -40 its
    // last 20 columns cover the surface, y = 9 leaves only the top glyph row, and (19, -6) leaves
    // one column of the bottom row.
    const struct { int32_t x, y; } cases[] = {{-3, -2}, {14, 5}, {-40, 0}, {0, 9}, {19, -6}, {-61, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Wide enough that the large canvas clips nothing: x = -61 becomes 9, and x = 19 becomes
        // 89, where the text ends at 149 of 160 columns.
        constexpr int32_t kPad = 70;
        KitSurface small, large;
        small.CreateSurface(kKitSurfaceOffscreen, 20, 10);
        large.CreateSurface(kKitSurfaceOffscreen, 20 + 2 * kPad, 10 + 2 * kPad);
        small.DrawTextW(c.x, c.y, text, KitColor{0xFFFFFF}, kKitTextDraw, nullptr, nullptr);
        large.DrawTextW(c.x + kPad, c.y + kPad, text, KitColor{0xFFFFFF}, kKitTextDraw, nullptr, nullptr);
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                ASSERT_EQ(At(small, x, y), At(large, x + kPad, y + kPad)) << x << "," << y;
            }
        }
    }
    KitSurface target;
    target.CreateSurface(kKitSurfaceOffscreen, 20, 10);
    // At INT_MAX a 32-bit sum of start and advance would overflow. All four calls must succeed and
    // draw nothing.
    for (auto [x, y] : {std::pair{INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}}) {
        EXPECT_EQ(target.DrawTextW(x, y, text, KitColor{0xFFFFFF}, kKitTextDraw, nullptr, nullptr), kKitOk);
    }
    EXPECT_EQ(Snapshot(target), std::vector<uint16_t>(200, 0));
}

}  // namespace
