// Tests of KitSurface creation: by size, GIF and BMP decoding into RGB565, embedded resources,
// pixels and PNG writing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/EmbeddedResources.h"
#include "platform/KitSurface.h"
#include "platform/KitTestPictures.h"

using kittest::At;
using kittest::FillWith;
using kittest::Scatter;
using kittest::Snapshot;
using kittest::WriteBmp;

namespace {

// A 2 x 2 GIF89a: palette red, green, blue, (0x12, 0x34, 0x56); pixels 0 1 / 2 3; index 3 is
// marked transparent. LZW: minimum code size 2, codes clear 0 1 2 3 end.
const std::vector<uint8_t> kTinyGif = {
    'G',  'I', 'F', '8', '9',  'a',  2,    0,    2,    0,    0xF1, 0,    0,    0xFF, 0,    0,    0,
    0xFF, 0,   0,   0,   0xFF, 0x12, 0x34, 0x56, 0x21, 0xF9, 0x04, 0x01, 0,    0,    0x03, 0x00, 0x2C,
    0,    0,   0,   0,   2,    0,    2,    0,    0,    0x02, 0x03, 0x44, 0x34, 0x05, 0x00, 0x3B};

// The colour table runs straight into the 2 x 2 result, read left to right and top down. Pixel (1,
// 1) uses the index marked transparent, yet it must still hold its palette colour: 0x12, 0x34,
// 0x56 shift down to 2, 13 and 10, which pack to 0x11AA. A decoder that drops transparent pixels
// would leave some other value there.
TEST(KitDecode, GifKeepsTheTransparentIndexColourAndTruncatesTo565) {
    KitSurface surface;
    ASSERT_EQ(surface.CreateFromMemory(kTinyGif.data(), kTinyGif.size()), kKitOk);
    ASSERT_EQ(surface.GetWidth(), 2);
    ASSERT_EQ(surface.GetHeight(), 2);
    EXPECT_EQ(At(surface, 0, 0), 0xF800);
    EXPECT_EQ(At(surface, 1, 0), 0x07E0);
    EXPECT_EQ(At(surface, 0, 1), 0x001F);
    EXPECT_EQ(At(surface, 1, 1), (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3));
}

// Both depths must give the same six pixels. 0x00070307 sits just below one 565 step in each
// channel, so truncation gives 0 where rounding to nearest would give 1; 0x00080408 is exactly one
// step and gives 0x0821. At width 3 a 24-bit row grows from 9 to 12 bytes and an 8-bit row from 3
// to 4, so a reader that ignores the padding goes wrong from the second stored row on.
TEST(KitDecode, BitmapsOf24And8BitsTruncateEachChannel) {
    // Colour words 0x00BBGGRR; widths of 3 make the rows need padding.
    const std::vector<uint32_t> colours = {0x00FFFFFF, 0x00070307, 0x00080408,
                                           0x00123456, 0x000000FF, 0x00FF0000};
    const std::vector<uint16_t> want = {
        0xFFFF, 0x0000, 0x0821, (0x56 >> 3) << 11 | (0x34 >> 2) << 5 | (0x12 >> 3), 0xF800, 0x001F};
    const std::vector<uint8_t> trueColour = WriteBmp(3, 2, 24, colours);
    // The palette is stored in reverse and the indices count down to match: index 5 finds
    // colours[0]. The picture equals the 24-bit one, but a decoder that confused an index with a
    // pixel position would show it.
    const std::vector<uint8_t> indexed =
        WriteBmp(3, 2, 8, {5, 4, 3, 2, 1, 0},
                 {colours[5], colours[4], colours[3], colours[2], colours[1], colours[0]});
    for (const std::vector<uint8_t>* bytes : {&trueColour, &indexed}) {
        SCOPED_TRACE(bytes == &trueColour ? "24-bit" : "8-bit");
        KitSurface surface;
        ASSERT_EQ(surface.CreateFromMemory(bytes->data(), bytes->size()), kKitOk);
        ASSERT_EQ(surface.GetWidth(), 3);
        ASSERT_EQ(surface.GetHeight(), 2);
        // WriteBmp stores the bottom row first, so equality also proves that the rows were
        // flipped. Snapshot copies width x height consecutive values, which matches the picture
        // only while the pitch equals the width.
        EXPECT_EQ(Snapshot(surface), want);
    }
}

TEST(KitDecode, UndecodableBytesFailAndLeaveAnEmptySurface) {
    const std::vector<uint8_t> garbage(64, 0x5A);
    // Twenty bytes are the 13 header bytes plus 7 of the 12 palette bytes, so the data ends inside
    // the colour table.
    const std::vector<uint8_t> truncatedGif(kTinyGif.begin(), kTinyGif.begin() + 20);
    std::vector<uint8_t> headerOnlyBmp = WriteBmp(3, 2, 24, std::vector<uint32_t>(6, 0));
    // 54 bytes are exactly the two headers (14 + 40). They still announce 3 x 2 pixels, but none
    // of the 24 pixel bytes follow.
    headerOnlyBmp.resize(54);
    const struct {
        const char* name;
        const uint8_t* data;
        size_t size;
    } cases[] = {{"null", nullptr, 10},
                 {"no bytes", kTinyGif.data(), 0},
                 {"garbage", garbage.data(), garbage.size()},
                 {"truncated GIF", truncatedGif.data(), truncatedGif.size()},
                 {"bitmap without pixels", headerOnlyBmp.data(), headerOnlyBmp.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitSurface surface;
        // The surface starts with a 4 x 4 picture so that the zero sizes below prove a failed load
        // discards the old contents instead of keeping them.
        surface.CreateSurface(kKitSurfaceOffscreen, 4, 4);
        EXPECT_EQ(surface.CreateFromMemory(c.data, c.size), kKitFail);
        EXPECT_EQ(surface.GetWidth(), 0);
        EXPECT_EQ(surface.GetHeight(), 0);
        KitSurface target;
        target.CreateSurface(kKitSurfaceOffscreen, 2, 2);
        // A surface left empty by a failed load must remain usable as a blit source: the call
        // reports success, so callers need not test for it first.
        EXPECT_EQ(target.BltFast(0, 0, &surface, nullptr, 0, nullptr), kKitOk);  // draws nothing
    }
}

// A zero side is accepted but collapses both sides to 0, while a negative side fails. 100000 x
// 100000 is 10,000,000,000 pixels, which does not fit in 32 bits, so the size has to be checked
// without wrapping. Each case begins from a 2 x 2 surface, so refusals must clear it as well.
TEST(KitDecode, SurfacesBySizeStartBlackAndRefuseBadSizes) {
    const struct {
        int32_t width, height;
        KitResult result;
        int32_t wantWidth, wantHeight;
    } cases[] = {{5, 3, kKitOk, 5, 3},    {0, 4, kKitOk, 0, 0},         {4, 0, kKitOk, 0, 0},
                 {-1, 4, kKitFail, 0, 0}, {4, INT_MIN, kKitFail, 0, 0}, {100000, 100000, kKitFail, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        KitSurface surface;
        surface.CreateSurface(kKitSurfaceOffscreen, 2, 2);
        EXPECT_EQ(surface.CreateSurface(kKitSurfaceOffscreen, c.width, c.height), c.result);
        EXPECT_EQ(surface.GetWidth(), c.wantWidth);
        EXPECT_EQ(surface.GetHeight(), c.wantHeight);
        EXPECT_EQ(Snapshot(surface), std::vector<uint16_t>(c.wantWidth * c.wantHeight, 0));
    }
}

TEST(KitDecode, GetPixelChecksItsArguments) {
    KitSurface surface;
    surface.CreateSurface(kKitSurfaceOffscreen, 3, 2);
    // Index 5 is pixel (2, 1) when the pitch is 3: 1 * 3 + 2.
    surface.Pixels()[5] = 0xF800;
    KitColor colour = 0;
    EXPECT_EQ(surface.GetPixel(2, 1, &colour), kKitOk);
    // KitColor keeps red in the low byte, and a full 5-bit channel widens to 0xFF rather than
    // 0xF8.
    EXPECT_EQ(colour, 0x0000FFu);
    // Each coordinate needs its own range check: (3, 0) would compute index 3, which is the
    // existing pixel (0, 1), so checking only the index would let it through.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT_MIN, INT_MAX}}) {
        EXPECT_EQ(surface.GetPixel(x, y, &colour), kKitFail) << x << "," << y;
    }
    EXPECT_EQ(surface.GetPixel(0, 0, nullptr), kKitFail);
}

TEST(KitDecode, EmbeddedResourcesDecodeByNumberAndType) {
    KitSurface surface;
    surface.CreateSurface(kKitSurfaceOffscreen, 2, 2);
    // A number that is not in the table fails and also empties the 2 x 2 surface made above.
    EXPECT_EQ(surface.CreateSurface(-424242, u"GIF"), kKitFail);
    EXPECT_EQ(surface.GetWidth(), 0);
    EXPECT_EQ(surface.CreateSurface(126, nullptr), kKitFail);
    size_t count = 0;
    const EmbeddedResource* table = EmbeddedResourceTable(&count);
    for (size_t i = 0; i < count; ++i) {
        if (std::string(table[i].type) == "GIF") {
            // The table spells the type "GIF" and the request says "gif", so the lookup must
            // ignore case. Only the first GIF found is decoded, because the test returns after it.
            ASSERT_EQ(surface.CreateSurface(table[i].number, u"gif"), kKitOk) << table[i].number;
            EXPECT_GT(surface.GetWidth(), 0);
            EXPECT_GT(surface.GetHeight(), 0);
            return;
        }
    }
    GTEST_SKIP() << "no GIF resource embedded yet";
}

// Saving has to widen 5 and 6 bit channels to PNG samples that truncate back to the same values on
// loading. The two extremes are written by hand, since the scattered values need not include them.
TEST(KitDecode, PngRoundTripKeepsEvery565Pixel) {
    KitSurface surface, loaded;
    surface.CreateSurface(kKitSurfaceOffscreen, 67, 3);
    FillWith(surface, [](int32_t x, int32_t y) { return Scatter(x + 67 * y); });
    surface.Pixels()[0] = 0xFFFF;
    surface.Pixels()[1] = 0x0000;
    const std::string path = testing::TempDir() + "kit_round_trip.png";
    ASSERT_TRUE(surface.SavePng(path.c_str()));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // The file is removed before the decoding checks, so a failed assertion there leaves nothing
    // behind in the temporary directory.
    std::remove(path.c_str());
    ASSERT_EQ(loaded.CreateFromMemory(bytes.data(), bytes.size()), kKitOk);
    EXPECT_EQ(loaded.GetWidth(), 67);
    EXPECT_EQ(Snapshot(loaded), Snapshot(surface));

    KitSurface empty;
    EXPECT_FALSE(empty.SavePng((testing::TempDir() + "kit_empty.png").c_str()));
    EXPECT_FALSE(surface.SavePng("/nonexistent-dir/kit.png"));
    EXPECT_FALSE(surface.SavePng(nullptr));
}

}  // namespace
