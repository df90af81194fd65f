// Tests of KitSurface's rectangle fill and outline: clipping, opacity and exact edge pixels.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/KitSurface.h"
#include "platform/KitTestPictures.h"

using kittest::At;
using kittest::BlendReference;
using kittest::FillWith;
using kittest::Scatter;
using kittest::Snapshot;

namespace {

constexpr KitColor kColour = 0x00C08040;  // red 0x40, green 0x80, blue 0xC0
// Red, green and blue differ in kColour, so exchanging channels would change this value. It is
// also not 0, which lets the outline test tell it from the black background.
const uint16_t kPixel = KitColorTo565(kColour);

struct FillCase {
    const char* name;
    // When false, the test passes a null rectangle, which means the whole surface, and rect is not
    // used.
    bool hasRect;
    KitRect rect;
};

// Rectangles are half-open and meant for an 8 x 6 surface: {-4, -2, 2, 3} leaves columns 0 to 1
// and rows 0 to 2, six pixels, and left = 8 is the first column outside. For the extreme case
// right - left overflows 32 bits, so clipping must come before any width is computed.
const FillCase kFillCases[] = {
    {"whole surface", false, {}},
    {"inside", true, {2, 1, 5, 4}},
    {"one pixel", true, {3, 3, 4, 4}},
    {"over the top-left", true, {-4, -2, 2, 3}},
    {"over the bottom-right", true, {6, 4, 20, 20}},
    {"wider than the surface", true, {-100, 2, 100, 3}},
    {"empty", true, {3, 3, 3, 6}},
    {"inverted", true, {5, 5, 1, 1}},
    {"off the surface", true, {8, 0, 12, 6}},
    {"extreme", true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
};

// Comparing coordinates without computing a width makes empty and inverted rectangles contain
// nothing, with no special case. No clipping is needed, since callers pass only surface
// coordinates.
bool Inside(const FillCase& c, int32_t x, int32_t y) {
    if (!c.hasRect) {
        return true;
    }
    return x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
}

TEST(KitFill, FillsExactlyTheClippedRectangleOpaqueAndTranslucent) {
    KitSurface surface;
    surface.CreateSurface(kKitSurfaceOffscreen, 8, 6);
    for (uint8_t opacity : {uint8_t{255}, uint8_t{128}, uint8_t{0}}) {
        const KitBltFx fx{opacity};
        for (const FillCase& c : kFillCases) {
            SCOPED_TRACE(testing::Message() << c.name << " at opacity " << int{opacity});
            // The pattern is refilled for each case because the previous fill has changed it, and
            // a varied background exposes blends that read the wrong pixel.
            FillWith(surface, [](int32_t x, int32_t y) { return Scatter(x + 8 * y); });
            const std::vector<uint16_t> before = Snapshot(surface);
            ASSERT_EQ(surface.FillRect(c.hasRect ? &c.rect : nullptr, kColour, kKitFillOpacity, &fx), kKitOk);
            for (int32_t y = 0; y < 6; ++y) {
                for (int32_t x = 0; x < 8; ++x) {
                    const uint16_t b = before[y * 8 + x];
                    // At opacity 255 the reference yields exactly kPixel and at 0 it yields the
                    // old pixel, so one formula covers all three opacities. Outside the rectangle
                    // nothing may change.
                    ASSERT_EQ(At(surface, x, y), Inside(c, x, y) ? BlendReference(b, kPixel, opacity) : b)
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(KitFill, WithoutTheOpacityFlagTheEffectsAreIgnored) {
    KitSurface surface;
    surface.CreateSurface(kKitSurfaceOffscreen, 2, 2);
    // An opacity of 10 would barely tint the black surface, so finding full kPixel values proves
    // it was not read. With the flag set, the effects become mandatory and null is refused.
    const KitBltFx faint{10};
    EXPECT_EQ(surface.FillRect(nullptr, kColour, 0, &faint), kKitOk);
    EXPECT_EQ(Snapshot(surface), std::vector<uint16_t>(4, kPixel));
    EXPECT_EQ(surface.FillRect(nullptr, kColour, kKitFillOpacity, nullptr), kKitFail);
    EXPECT_EQ(surface.DrawRect(nullptr, kColour, kKitFillOpacity, nullptr), kKitFail);
}

struct OutlineCase {
    const char* name;
    KitRect rect;
    // The 7 x 5 surface afterwards, '#' = outline pixel.
    const char* rows[5];
};

// Right and bottom are exclusive: {1, 1, 5, 4} draws columns 1 and 4 and rows 1 and 3. Clipping
// removes edges instead of moving them to the border, so {-1, -1, 3, 3} shows only column 2 and
// row 2.
const OutlineCase kOutlineCases[] = {
    {"4 x 3", {1, 1, 5, 4}, {".......", ".####..", ".#..#..", ".####..", "......."}},
    {"1 x 1", {2, 2, 3, 3}, {".......", ".......", "..#....", ".......", "......."}},
    {"3 x 1", {0, 0, 3, 1}, {"###....", ".......", ".......", ".......", "......."}},
    {"1 x 3", {6, 1, 7, 4}, {".......", "......#", "......#", "......#", "......."}},
    {"2 x 2", {3, 3, 5, 5}, {".......", ".......", ".......", "...##..", "...##.."}},
    {"clipped left and top", {-1, -1, 3, 3}, {"..#....", "..#....", "###....", ".......", "......."}},
    {"clipped right and bottom", {4, 2, 9, 9}, {".......", ".......", "....###", "....#..", "....#.."}},
    {"empty", {2, 2, 2, 4}, {".......", ".......", ".......", ".......", "......."}},
    {"inverted", {5, 4, 1, 1}, {".......", ".......", ".......", ".......", "......."}},
};

TEST(KitFill, OutlineCoversColumnsLeftAndRightMinusOneAndRowsTopAndBottomMinusOne) {
    for (const OutlineCase& c : kOutlineCases) {
        SCOPED_TRACE(c.name);
        // A new surface per case starts black, which the '.' test relies on.
        KitSurface surface;
        surface.CreateSurface(kKitSurfaceOffscreen, 7, 5);
        ASSERT_EQ(surface.DrawRect(&c.rect, kColour, 0, nullptr), kKitOk);
        for (int32_t y = 0; y < 5; ++y) {
            std::string row;
            for (int32_t x = 0; x < 7; ++x) {
                // A pixel that is neither colour nor background prints as '?', so a wrong value
                // cannot pass for either.
                row += At(surface, x, y) == kPixel ? '#' : At(surface, x, y) == 0 ? '.' : '?';
            }
            EXPECT_EQ(row, c.rows[y]) << "row " << y;
        }
    }
}

TEST(KitFill, TranslucentOutlineBlendsCornersOnce) {
    KitSurface surface;
    surface.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    const KitBltFx half{128};
    const KitRect rect{0, 0, 4, 4};
    ASSERT_EQ(surface.DrawRect(&rect, 0x00FFFFFF, kKitFillOpacity, &half), kKitOk);
    // White at 128 over black gives 16, 32, 16 per channel (31 * 128 / 255 = 15.56). A second
    // blend would raise red from 16 to 24, so a corner drawn by both its row and its column would
    // differ.
    const uint16_t once = BlendReference(0, 0xFFFF, 128);
    // The last two points are plain edge pixels, which must match the four corners.
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {0, 3}, {3, 3}, {1, 0}, {0, 2}}) {
        EXPECT_EQ(At(surface, x, y), once) << x << "," << y;
    }
    EXPECT_EQ(At(surface, 1, 1), 0);
}

}  // namespace
