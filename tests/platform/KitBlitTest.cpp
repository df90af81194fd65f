// Tests of KitSurface's blits: clipping in every mode, colour key, opacity, the alpha mask and
// blits of a surface onto itself.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/KitSurface.h"
#include "platform/KitTestPictures.h"

using kittest::At;
using kittest::BlendReference;
using kittest::FillWith;
using kittest::Rgb565;
using kittest::Scatter;
using kittest::Snapshot;

namespace {

// Checks the blits pixel by pixel against slow, simple models of what they should draw. The
// KitBlitClip fixture runs one table of positions and rectangles through five drawing modes and
// asks Expected for each destination pixel, while the free tests use small pictures with known
// results or the BlendReference rule. Scattered fill patterns make a shifted or missed pixel show
// up. Most tests create their surfaces, fill them, blit, and then read the pixels back through At
// or Snapshot.
constexpr uint16_t kKey = 0x1234;
constexpr uint32_t kOpacity = 100;

// The first four modes are BltFast with different flags; Mask goes through AlphaBltFast and takes
// its opacity per pixel from the mask surface.
enum class Mode { Plain, Key, Opacity, KeyOpacity, Mask };

const char* ModeName(Mode m) {
    switch (m) {
        case Mode::Plain:
            return "plain";
        case Mode::Key:
            return "key";
        case Mode::Opacity:
            return "opacity";
        case Mode::KeyOpacity:
            return "key+opacity";
        case Mode::Mask:
            return "mask";
    }
    // An enum object can hold a value outside its enumerators, so the function needs a return
    // after the switch.
    return "?";
}

// One placement of the source: x and y are where the rectangle's top-left corner lands, and the
// right and bottom edges of the rectangle are exclusive. Without hasRect the blit gets a null
// rectangle, which means the whole source.
struct ClipCase {
    const char* name;
    int32_t x, y;
    bool hasRect;
    KitRect rect;
};

// Destination 10 x 8, source 6 x 5 (a few of its pixels carry the key), mask 5 x 5.
const ClipCase kClipCases[] = {
    {"inside", 2, 1, false, {}},
    {"negative x", -3, 1, false, {}},
    {"negative y", 1, -2, false, {}},
    {"past right and bottom", 7, 5, false, {}},
    {"over the top-left corner", -3, -2, false, {}},
    {"over the bottom-right corner", 8, 6, false, {}},
    {"just off the left", -6, 0, false, {}},
    {"just off the right", 10, 0, false, {}},
    {"just off the top", 0, -5, false, {}},
    {"just off the bottom", 0, 8, false, {}},
    {"sub-rectangle", 3, 2, true, {1, 1, 4, 3}},
    {"source rect over the source's top-left", 1, 1, true, {-2, -1, 4, 3}},
    {"source rect over the source's bottom-right", 2, 2, true, {3, 2, 9, 8}},
    {"source rect wider than both surfaces", -5, -5, true, {-20, -20, 40, 40}},
    {"empty source rect", 2, 2, true, {2, 2, 2, 4}},
    {"inverted source rect", 2, 2, true, {4, 3, 1, 1}},
    {"extreme position", INT_MIN, INT_MAX, false, {}},
    {"extreme source rect", 0, 0, true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
    {"extreme rect at the far corner", INT_MAX, INT_MAX, true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
};

class KitBlitClip : public ::testing::Test {
protected:
    void SetUp() override {
        dst.CreateSurface(kKitSurfaceOffscreen, 10, 8);
        src.CreateSurface(kKitSurfaceOffscreen, 6, 5);
        mask.CreateSurface(kKitSurfaceOffscreen, 5, 5);
        FillWith(src, [](int32_t x, int32_t y) {
            // The key lands on pixels such as (1, 0), (5, 0) and (3, 1). The others get their
            // lowest bit set, and since kKey is even, none of them can match it by chance.
            return (x + 2 * y) % 4 == 1 ? kKey : static_cast<uint16_t>(Scatter(x + 10 * y + 1) | 1);
        });
        // SetColorKey takes a colour word, not a 565 pixel, hence the conversion.
        src.SetColorKey(Kit565ToColor(kKey));
        FillWith(mask, [](int32_t x, int32_t y) { return Scatter(x * 5 + y + 99); });
    }

    // Called before each blit, because pixels left over from the previous case could already hold
    // the wanted value and hide one that was not drawn.
    void ResetDestination() {
        FillWith(dst, [](int32_t x, int32_t y) { return Scatter(1000 + x + 10 * y); });
    }

    // What destination pixel (X, Y) must hold after the blit, straight from the definition:
    // it takes source pixel (rect.left + X - x, rect.top + Y - y) when that lies inside the rect
    // and the source (and, with a mask, mask pixel (X - x, Y - y) inside the mask).
    uint16_t Expected(const ClipCase& c, Mode mode, int32_t X, int32_t Y, uint16_t before) const {
        const KitRect r = c.hasRect ? c.rect : KitRect{0, 0, src.GetWidth(), src.GetHeight()};
        // 64-bit arithmetic is needed for the extreme cases: with x at INT_MIN, X - x is above
        // INT_MAX, and a rectangle from INT_MIN to INT_MAX is 4294967295 wide.
        const int64_t u = int64_t{X} - c.x, v = int64_t{Y} - c.y;
        // This also covers empty and inverted rectangles: their width or height is zero or
        // negative, so no offset is below it and the pixel stays as it was.
        if (u < 0 || v < 0 || u >= int64_t{r.right} - r.left || v >= int64_t{r.bottom} - r.top) {
            return before;
        }
        // Clipping a rectangle that starts outside the source must not shift the picture. With
        // rect {-2, -1, 4, 3} placed at (1, 1), destination (3, 2) has u = 2 and v = 1 and so
        // takes source pixel (0, 0); the pixels left of it and above stay untouched.
        const int64_t sx = r.left + u, sy = r.top + v;
        if (sx < 0 || sy < 0 || sx >= src.GetWidth() || sy >= src.GetHeight()) {
            return before;
        }
        const uint16_t s = At(src, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
        switch (mode) {
            case Mode::Plain:
                return s;
            case Mode::Key:
                return s == kKey ? before : s;
            case Mode::Opacity:
                return BlendReference(before, s, kOpacity);
            case Mode::KeyOpacity:
                return s == kKey ? before : BlendReference(before, s, kOpacity);
            case Mode::Mask: {
                // The mask is indexed by the offset from the rectangle's corner, not by the source
                // position. It is 5 wide against the source's 6, so column 5 of an unclipped blit
                // is not drawn.
                if (u >= mask.GetWidth() || v >= mask.GetHeight()) {
                    return before;
                }
                const uint16_t m = At(mask, static_cast<int32_t>(u), static_cast<int32_t>(v));
                return BlendReference(before, s, (Kit565ToColor(m) >> 8) & 0xFF);
            }
        }
        return before;
    }

    KitSurface dst, src, mask;
};

TEST_F(KitBlitClip, EveryModeDrawsExactlyTheClippedArea) {
    const KitBltFx fx{kOpacity};
    for (Mode mode : {Mode::Plain, Mode::Key, Mode::Opacity, Mode::KeyOpacity, Mode::Mask}) {
        for (const ClipCase& c : kClipCases) {
            SCOPED_TRACE(std::string(ModeName(mode)) + ": " + c.name);
            ResetDestination();
            // Taken after the reset and before the blit, as the model needs the old pixel both for
            // blending and for places that must not change.
            const std::vector<uint16_t> before = Snapshot(dst);
            const KitRect* rect = c.hasRect ? &c.rect : nullptr;
            KitResult result;
            switch (mode) {
                case Mode::Plain:
                    result = dst.BltFast(c.x, c.y, &src, rect, 0, nullptr);
                    break;
                case Mode::Key:
                    result = dst.BltFast(c.x, c.y, &src, rect, kKitBltColorKey, nullptr);
                    break;
                case Mode::Opacity:
                    result = dst.BltFast(c.x, c.y, &src, rect, kKitBltOpacity, &fx);
                    break;
                case Mode::KeyOpacity:
                    result = dst.BltFast(c.x, c.y, &src, rect, kKitBltColorKey | kKitBltOpacity, &fx);
                    break;
                default:
                    result = dst.AlphaBltFast(c.x, c.y, &src, rect, &mask, nullptr, 0, nullptr);
                    break;
            }
            // A blit clipped away completely still counts as a success.
            EXPECT_EQ(result, kKitOk);
            int wrong = 0;
            for (int32_t Y = 0; Y < dst.GetHeight(); ++Y) {
                for (int32_t X = 0; X < dst.GetWidth(); ++X) {
                    uint16_t want = Expected(c, mode, X, Y, before[Y * 10 + X]);
                    // The counter goes up only on a mismatch, since && skips it otherwise. The
                    // first three wrong pixels of a case are described and the rest only counted,
                    // which keeps a broken blit from flooding the log.
                    if (At(dst, X, Y) != want && wrong++ < 3) {
                        ADD_FAILURE()
                            << "pixel (" << X << ", " << Y << ") is " << At(dst, X, Y) << ", want " << want;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A 48-pixel picture placed at x = -10 keeps its columns 10 to 47, which fill screen columns 0 to
// 37; column 38 and row 4 must still be 0.
TEST(KitBlit, PictureAtMinusTenShowsColumnsTenOnwardAtZero) {
    KitSurface screen, picture;
    screen.CreateSurface(kKitSurfaceOffscreen, 240, 320);
    picture.CreateSurface(kKitSurfaceOffscreen, 48, 4);
    // x stays below 64 and fits under the shifted y, so each pixel is unique, and the top bit
    // keeps it different from the zero background.
    FillWith(picture, [](int32_t x, int32_t y) { return static_cast<uint16_t>(0x8000 | (y << 6) | x); });
    ASSERT_EQ(screen.BltFast(-10, 0, &picture, nullptr, 0, nullptr), kKitOk);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 38; ++x) {
            ASSERT_EQ(At(screen, x, y), At(picture, x + 10, y)) << x << "," << y;
        }
        EXPECT_EQ(At(screen, 38, y), 0);
    }
    EXPECT_EQ(At(screen, 0, 4), 0);
}

TEST(KitBlit, ColourKeyTakenFromAPixelSkipsThatColourOnly) {
    KitSurface dst, src;
    dst.CreateSurface(kKitSurfaceOffscreen, 3, 1);
    src.CreateSurface(kKitSurfaceOffscreen, 3, 1);
    FillWith(dst, [](int32_t, int32_t) { return uint16_t{0x00FF}; });
    // The neighbour differs from the key only in the lowest blue bit, so a comparison with any
    // loss of precision would skip it too.
    const uint16_t pixels[3] = {0xF81F, 0x07E0, 0xF81E};  // key, other, key's neighbour
    FillWith(src, [&](int32_t x, int32_t) { return pixels[x]; });
    KitColor key = 0;
    ASSERT_EQ(src.GetPixel(0, 0, &key), kKitOk);
    src.SetColorKey(key);
    EXPECT_EQ(src.ColorKey(), 0xF81F);  // the 565 -> colour word -> 565 trip is exact
    dst.BltFast(0, 0, &src, nullptr, kKitBltColorKey, nullptr);
    EXPECT_EQ(At(dst, 0, 0), 0x00FF);
    EXPECT_EQ(At(dst, 1, 0), 0x07E0);
    EXPECT_EQ(At(dst, 2, 0), 0xF81E);
    // Without the flag the key is an ordinary colour.
    dst.BltFast(0, 0, &src, nullptr, 0, nullptr);
    EXPECT_EQ(At(dst, 0, 0), 0xF81F);
}

// One blend of a single source colour over a single destination colour, with the 565 result worked
// out by hand.
struct OpacityCase {
    uint16_t dst, src;
    uint8_t opacity;
    uint16_t want;
};

TEST(KitBlit, OpacityBlendsEachChannelRounded) {
    const uint16_t white = Rgb565(31, 63, 31), black = 0;
    // Each channel is dst + (src - dst) * opacity / 255, rounded to the nearest step. The last row
    // gives red 10 + 10 * 64 / 255 = 12.51, so 13, green 25.02, so 25, and blue 30 - 7.53 = 22.47,
    // so 22.
    const OpacityCase cases[] = {
        {black, white, 0, black},
        {black, white, 255, white},
        {black, white, 128, Rgb565(16, 32, 16)},  // 15.56, 31.62 -> up
        {white, black, 128, Rgb565(15, 31, 15)},  // 15.44, 31.38 -> down
        {Rgb565(0, 0, 31), Rgb565(31, 0, 0), 128, Rgb565(16, 0, 15)},
        {Rgb565(0, 63, 0), Rgb565(0, 0, 0), 1, Rgb565(0, 63, 0)},  // 62.75 rounds back to 63
        {Rgb565(10, 20, 30), Rgb565(20, 40, 0), 64, Rgb565(13, 25, 22)},
    };
    for (const OpacityCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "opacity " << int{c.opacity} << " src " << c.src << " dst " << c.dst);
        KitSurface dst, src;
        dst.CreateSurface(kKitSurfaceOffscreen, 9, 1);  // 8 pixels take the wide path, 1 the tail
        src.CreateSurface(kKitSurfaceOffscreen, 9, 1);
        FillWith(dst, [&](int32_t, int32_t) { return c.dst; });
        FillWith(src, [&](int32_t, int32_t) { return c.src; });
        const KitBltFx fx{c.opacity};
        ASSERT_EQ(dst.BltFast(0, 0, &src, nullptr, kKitBltOpacity, &fx), kKitOk);
        // Both paths must round alike, so one pixel from each is compared.
        EXPECT_EQ(At(dst, 0, 0), c.want);
        EXPECT_EQ(At(dst, 8, 0), c.want);
    }
}

// The mask's green channel widened to 8 bits, as a colour word shows it.
uint32_t MaskOpacity(uint16_t m) {
    return (Kit565ToColor(m) >> 8) & 0xFF;
}

// Every opacity, row lengths 1..19 (wide path plus tail), scattered pixels: the blit, the
// translucent fill and the mask blit all agree with the reference rule.
TEST(KitBlit, BlendsMatchTheReferenceForEveryOpacity) {
    KitSurface src, base, blitted, filled, masked, mask;
    for (KitSurface* s : {&src, &base, &blitted, &filled, &masked, &mask}) {
        s->CreateSurface(kKitSurfaceOffscreen, 19, 19);
    }
    FillWith(src, [](int32_t x, int32_t y) { return Scatter(x + 19 * y); });
    FillWith(base, [](int32_t x, int32_t y) { return Scatter(7777 + x + 19 * y); });
    // The green values run through all 64 levels, and red and blue follow other patterns, so
    // taking the opacity from the wrong channel would show.
    FillWith(mask, [](int32_t x, int32_t y) { return Rgb565(31 - x, (x + 19 * y) % 64, y); });
    int wrong = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        const KitBltFx fx{static_cast<uint8_t>(a)};
        const uint16_t colour = Scatter(a * 31 + 5);
        // Both targets start again from the base for each opacity; otherwise the blends would pile
        // up on one another.
        blitted.BltFast(0, 0, &base, nullptr, 0, nullptr);
        filled.BltFast(0, 0, &base, nullptr, 0, nullptr);
        for (int32_t y = 0; y < 19; ++y) {
            // The same rectangle serves as source area for the blit and as target area for the
            // fill, since the row is drawn at its own position.
            const KitRect row{0, y, y + 1, y + 1};  // row y is y + 1 pixels long
            blitted.BltFast(0, y, &src, &row, kKitBltOpacity, &fx);
            filled.FillRect(&row, Kit565ToColor(colour), kKitFillOpacity, &fx);
        }
        for (int32_t y = 0; y < 19; ++y) {
            for (int32_t x = 0; x < 19; ++x) {
                const uint16_t b = At(base, x, y);
                // A comparison adds 1 for a wrong pixel. Pixels with x > y lie past the end of
                // their row and must still equal the base, which catches a wide path that writes
                // too far.
                wrong += At(blitted, x, y) != (x <= y ? BlendReference(b, At(src, x, y), a) : b);
                wrong += At(filled, x, y) != (x <= y ? BlendReference(b, colour, a) : b);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    masked.BltFast(0, 0, &base, nullptr, 0, nullptr);
    masked.AlphaBltFast(0, 0, &src, nullptr, &mask, nullptr, 0, nullptr);
    for (int32_t y = 0; y < 19; ++y) {
        for (int32_t x = 0; x < 19; ++x) {
            wrong += At(masked, x, y) !=
                     BlendReference(At(base, x, y), At(src, x, y), MaskOpacity(At(mask, x, y)));
        }
    }
    // The count is not reset after the check above, so a mismatch found there fails this line as
    // well.
    EXPECT_EQ(wrong, 0);
}

TEST(KitBlit, AlphaMaskUsesGreenOnlyAndTheSmallerOfTheTwoRects) {
    // The picture's mask lies below it on the same surface, as picture sprites keep it.
    KitSurface dst, sheet;
    dst.CreateSurface(kKitSurfaceOffscreen, 4, 2);
    sheet.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    const uint16_t red = Rgb565(31, 0, 0), blue = Rgb565(0, 0, 31);
    FillWith(dst, [&](int32_t, int32_t) { return blue; });
    FillWith(sheet, [&](int32_t x, int32_t y) {
        if (y < 2) {
            return red;
        }
        // The first mask pixel has full red and blue but no green, so it must hide the picture
        // completely.
        const uint16_t masks[4] = {Rgb565(31, 0, 31), Rgb565(0, 63, 0), Rgb565(0, 32, 0), Rgb565(31, 63, 31)};
        return masks[x];
    });
    const KitRect picture{0, 0, 4, 2};
    const KitRect maskRect{0, 2, 3, 3};  // 3 x 1: only the first row, first three columns blend
    // One surface is both picture and mask, told apart only by the two rectangles; the drawn area
    // is 3 x 1 because the mask's rectangle is the smaller one.
    ASSERT_EQ(dst.AlphaBltFast(0, 0, &sheet, &picture, &sheet, &maskRect, 0, nullptr), kKitOk);
    EXPECT_EQ(At(dst, 0, 0), blue);                            // green 0: transparent
    EXPECT_EQ(At(dst, 1, 0), red);                             // green 63: opaque
    EXPECT_EQ(At(dst, 2, 0), BlendReference(blue, red, 130));  // green 32 -> 130
    EXPECT_EQ(At(dst, 3, 0), blue);                            // outside the mask rect
    EXPECT_EQ(At(dst, 0, 1), blue);
}

// The distance by which the surface is moved over itself, negative for left or up.
struct SelfCase {
    int32_t dx, dy;
};

// A surface blitted onto itself reads every source pixel before it is overwritten, whichever
// way it moves, also across rows longer than the internal chunk.
TEST(KitBlit, OverlappingBlitOntoItselfMovesThePicture) {
    // Both directions matter. Copying a move of (3, 0) from left to right would write pixel 0 into
    // pixel 3 and then read it back for pixel 6; a move of (5, 1) done from the top row down would
    // overwrite row 1 before it is read for row 2.
    const SelfCase cases[] = {{3, 0}, {-3, 0}, {0, 2}, {0, -2}, {300, 0}, {-300, 1}, {5, 1}, {-5, -1}};
    const KitBltFx half{128};
    for (uint32_t flags : {0u, kKitBltColorKey, kKitBltOpacity, kKitBltColorKey | kKitBltOpacity}) {
        for (const SelfCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " move " << c.dx << "," << c.dy);
            KitSurface surface, copy;
            surface.CreateSurface(kKitSurfaceOffscreen, 600, 4);
            copy.CreateSurface(kKitSurfaceOffscreen, 600, 4);
            FillWith(surface, [](int32_t x, int32_t y) { return x % 7 == 0 ? kKey : Scatter(x + 600 * y); });
            surface.SetColorKey(Kit565ToColor(kKey));
            // The key belongs to the surface being read, so the copy needs it as well to act as
            // the source.
            copy.SetColorKey(Kit565ToColor(kKey));
            copy.BltFast(0, 0, &surface, nullptr, 0, nullptr);
            KitSurface expected;
            expected.CreateSurface(kKitSurfaceOffscreen, 600, 4);
            // The expected picture begins as the same image, because the strip that the move
            // uncovers, and pixels skipped by the key, keep their old content.
            expected.BltFast(0, 0, &surface, nullptr, 0, nullptr);
            // Source and target are separate surfaces here, so the order of reading and writing
            // cannot affect the result.
            expected.BltFast(c.dx, c.dy, &copy, nullptr, flags, &half);
            surface.BltFast(c.dx, c.dy, &surface, nullptr, flags, &half);
            EXPECT_EQ(Snapshot(surface), Snapshot(expected));
        }
    }
}

// A null source, a null mask, or the opacity flag without its KitBltFx makes the call fail. A
// surface on which CreateSurface was never called is accepted as source, destination or mask.
TEST(KitBlit, BadArgumentsFailAndEmptySurfacesDrawNothing) {
    KitSurface dst, src, empty;
    dst.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    src.CreateSurface(kKitSurfaceOffscreen, 2, 2);
    EXPECT_EQ(dst.BltFast(0, 0, nullptr, nullptr, 0, nullptr), kKitFail);
    EXPECT_EQ(dst.BltFast(0, 0, &src, nullptr, kKitBltOpacity, nullptr), kKitFail);
    EXPECT_EQ(dst.AlphaBltFast(0, 0, &src, nullptr, nullptr, nullptr, 0, nullptr), kKitFail);
    EXPECT_EQ(dst.AlphaBltFast(0, 0, nullptr, nullptr, &src, nullptr, 0, nullptr), kKitFail);
    // An empty surface is a valid, if useless, partner: nothing is drawn and the call succeeds.
    EXPECT_EQ(dst.BltFast(0, 0, &empty, nullptr, 0, nullptr), kKitOk);
    EXPECT_EQ(empty.BltFast(0, 0, &src, nullptr, kKitBltColorKey, nullptr), kKitOk);
    EXPECT_EQ(empty.AlphaBltFast(0, 0, &src, nullptr, &src, nullptr, 0, nullptr), kKitOk);
    EXPECT_EQ(dst.AlphaBltFast(0, 0, &src, nullptr, &empty, nullptr, 0, nullptr), kKitOk);
    // The 4 x 4 destination still holds the zeros it was created with.
    EXPECT_EQ(Snapshot(dst), std::vector<uint16_t>(16, 0));
}

}  // namespace
