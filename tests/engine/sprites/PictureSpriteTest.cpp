// Picture sprite tests: clipping at every edge, the alpha-masked form, size, frames, anchors,
// opacity, hit testing and the colour key taken from a pixel.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/resources/ResourceCache.h"
#include "engine/scenes/Scene.h"
#include "engine/sprites/PictureSprite.h"
#include "platform/KitSurface.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

// Builds small pictures pixel by pixel, draws them through PictureSprite onto a surface filled
// with a known background, and compares the pixels that result. The marker is a background value
// that the generated pictures never contain, so an untouched pixel can be told from a drawn one.
// Other tests skip drawing and check the geometry, flags and hit area directly. The last one goes
// through a scene, which creates the sprites and draws them onto the host's screen.
constexpr uint16_t kMarker = 0xFFFF;

// The pitch is used as a count of 16-bit pixels, not bytes. Nothing checks the range, so x and y
// must lie within the surface.
uint16_t& At(KitSurface& surface, int32_t x, int32_t y) {
    return surface.Pixels()[y * surface.Pitch() + x];
}

void Fill(KitSurface& surface, uint16_t pixel) {
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x) At(surface, x, y) = pixel;
}

// Every pixel of a w x h picture different from every other (and from the marker).
void MakePicture(KitSurface& picture, int32_t width, int32_t height) {
    // The surface has to be created before At can write to it.
    picture.CreateSurface(kKitSurfaceOffscreen, width, height);
    // Values stay distinct while the width is at most 64. A 48 x 4 picture runs from 1 to 1 + 47 +
    // 192 = 240, well below the marker.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) At(picture, x, y) = static_cast<uint16_t>(1 + x + 64 * y);
}

// Compares the whole screen, not just the picture's area, so a stray write anywhere is caught.
// Cases such as left -48, where the last column would land at x -1, must leave the screen
// untouched.
TEST(PictureSpriteTest, DrawClipsAtEveryEdgeOfTheDestination) {
    struct Case {
        int32_t left, top;
    };
    // Left -10 is the classic: columns 10..47 of a 48 x 4 picture land at x 0..37.
    const Case cases[] = {{-10, 0},   {230, 100}, {100, -2}, {100, 318}, {-10, -2},
                          {220, 317}, {-48, 0},   {240, 10}, {10, 320}};
    KitSurface picture;
    MakePicture(picture, 48, 4);
    KitSurface screen;
    screen.CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "left " << c.left << ", top " << c.top);
        // The screen is shared by all cases, so the previous picture has to be wiped first.
        Fill(screen, kMarker);
        PictureSprite sprite(c.left, c.top, 0, &picture, 0, 0, -1, -1, {.visible = true});
        sprite.Draw(&screen);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kDisplayHeight; ++y) {
            for (int32_t x = 0; x < kDisplayWidth; ++x) {
                // Maps a screen pixel back to the picture: with left -10, x 0 gives u 10 and x 37
                // gives u 47, while x 38 gives 48 and expects the marker.
                const int32_t u = x - c.left, v = y - c.top;
                const bool inside = u >= 0 && u < 48 && v >= 0 && v < 4;
                const uint16_t expected = inside ? At(picture, u, v) : kMarker;
                // The count goes up only on a mismatch, and just the first three are printed, so a
                // badly wrong draw does not flood the output.
                if (At(screen, x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << At(screen, x, y) << ", want "
                                  << expected;
            }
        }
        // Reports the total number of wrong pixels, including those not printed above.
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PictureSpriteTest, BlendedSpriteDrawsThroughTheMaskBelowItEvenWhenClipped) {
    // A 4 x 2 picture of red over its 4 x 2 mask: row 0 fully opaque, row 1 opaque only in
    // columns 2 and 3.
    KitSurface picture;
    // Four rows hold both halves: picture rows 0 and 1, then their mask in rows 2 and 3.
    picture.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    constexpr uint16_t kRed = 0xF800, kOpaque = 0x07E0, kClear = 0x0000;
    for (int32_t x = 0; x < 4; ++x) {
        At(picture, x, 0) = At(picture, x, 1) = kRed;
        At(picture, x, 2) = kOpaque;
        At(picture, x, 3) = x >= 2 ? kOpaque : kClear;
    }
    struct Case {
        int32_t left, top;
        uint16_t rows[2][4];  // expected top-left 4 x 2 of the screen
    };
    // With left -2, screen column 0 shows picture column 2, which is opaque in both rows; a mask
    // still read from column 0 would leave row 1 blank. With top -1, screen row 0 shows picture
    // row 1 and so needs mask row 3.
    const Case cases[] = {
        {0, 0, {{kRed, kRed, kRed, kRed}, {0, 0, kRed, kRed}}},
        {-2, 0, {{kRed, kRed, 0, 0}, {kRed, kRed, 0, 0}}},  // mask columns follow the clip
        {0, -1, {{0, 0, kRed, kRed}, {0, 0, 0, 0}}},        // and so do mask rows
    };
    KitSurface screen;
    screen.CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "left " << c.left << ", top " << c.top);
        // A zero background makes the pixels behind a clear mask easy to state in the tables.
        Fill(screen, 0);
        // The size is given as 4 x 2 because the surface also contains the mask; its full height
        // would be 4.
        PictureSprite sprite(c.left, c.top, 0, &picture, 0, 0, 4, 2, {.visible = true, .blend = true});
        sprite.Draw(&screen);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(At(screen, x, y), c.rows[y][x]) << "at " << x << "," << y;
        EXPECT_EQ(At(screen, 0, 2), 0);  // the mask itself is never drawn
    }
}

TEST(PictureSpriteTest, SizeFramesAndAnchors) {
    KitSurface strip;
    strip.CreateSurface(kKitSurfaceOffscreen, 300, 41);
    // A size of -1 takes the whole surface.
    PictureSprite whole(5, 6, 0, &strip, 0, 0, -1, -1, {.visible = true, .enabled = true});
    EXPECT_EQ(whole.width, 300);
    EXPECT_EQ(whole.height, 41);

    PictureSprite frame(0, 0, 0, &strip, 0, 0, 30, 41, {.visible = true, .enabled = true});
    // Frame 3 of a 30-wide sprite starts at 3 * 30 = 90 and ends before 120.
    frame.SetFrame(3, 0);
    KitRect source;
    frame.GetSourceRect(&source);
    EXPECT_EQ(source.left, 90);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.right, 120);
    EXPECT_EQ(source.bottom, 41);

    PictureSprite wide(0, 0, 0, &strip, 0, 0, 70, 41, {.visible = true, .enabled = true});
    wide.SetAnchor(1, 1);
    // The position is that of the anchor point, not the top left corner. Anchor 1 centres the
    // picture on it, so left is 120 - 70 / 2 = 85.
    wide.SetPosition(120, 100);
    EXPECT_EQ(wide.left, 85);
    EXPECT_EQ(wide.top, 80);  // 100 - 41 / 2
    wide.SetAnchor(2, 2);     // keeps the anchor point, moves the picture
    // Anchor 2 puts the right and bottom edges at the point: 120 - 70 = 50 and 100 - 41 = 59.
    EXPECT_EQ(wide.left, 50);
    EXPECT_EQ(wide.top, 59);
    EXPECT_EQ(wide.anchorX, 120);
    KitRect rect;
    wide.GetRect(&rect);
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.top, 59);
    EXPECT_EQ(rect.right, 120);
    EXPECT_EQ(rect.bottom, 100);
}

TEST(PictureSpriteTest, OpacityFlagIsSetForEveryValueButOpaque) {
    KitSurface picture;
    picture.CreateSurface(kKitSurfaceOffscreen, 4, 4);
    PictureSprite sprite(0, 0, 0, &picture, 0, 0, -1, -1, {.visible = true, .enabled = true});
    // Set beforehand so that a SetOpacity which overwrote the flags instead of changing its own
    // bit would be noticed.
    sprite.bltFlags = kKitBltColorKey;
    // One sprite takes all the values in turn. 255 comes last, so the flag set by 254 has to be
    // cleared again.
    for (int32_t value : {0, 1, 128, 254, 255}) {
        SCOPED_TRACE(value);
        sprite.SetOpacity(value);
        EXPECT_EQ(sprite.effects.opacity, value);
        EXPECT_EQ((sprite.bltFlags & kKitBltOpacity) != 0, value != 255);
        EXPECT_TRUE(sprite.bltFlags & kKitBltColorKey);  // the other flag is left alone
    }
}

TEST(PictureSpriteTest, HitTestCoversLeftTopInclusiveRightBottomExclusive) {
    KitSurface picture;
    picture.CreateSurface(kKitSurfaceOffscreen, 20, 10);
    PictureSprite sprite(100, 50, 0, &picture, 0, 0, -1, -1, {.visible = true, .enabled = true});
    struct Case {
        int32_t x, y;
        bool hit;
    };
    // A 20 x 10 picture at 100,50 covers x 100 to 119 and y 50 to 59. The two hits are its
    // opposite corners; each miss lies one pixel past a different edge.
    const Case cases[] = {{100, 50, true},  {119, 59, true}, {120, 55, false},
                          {110, 60, false}, {99, 55, false}, {110, 49, false}};
    for (const Case& c : cases) EXPECT_EQ(sprite.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;

    // The point 110,55 is well inside, so a miss can come only from the flag. Each flag is
    // switched off with the other on.
    sprite.enabled = false;
    EXPECT_FALSE(sprite.HitTest(110, 55));
    sprite.enabled = true;
    sprite.visible = false;
    EXPECT_FALSE(sprite.HitTest(110, 55));
}

TEST(PictureSpriteTest, ScenePicturesAndTheColourKeyFromAPixel) {
    TestHost host;
    RecordingScene scene(1);
    KitSurface picture;
    picture.CreateSurface(kKitSurfaceOffscreen, 3, 1);
    constexpr uint16_t kKey = 0x001F, kRed = 0xF800;
    // Two pixels share the key colour but only the one at 1,0 is sampled below, which shows that
    // the key applies to the colour and not to the position.
    At(picture, 0, 0) = At(picture, 1, 0) = kKey;
    At(picture, 2, 0) = kRed;

    PictureSprite* sprite = scene.AddPicture(&picture, 0, 0, 3, 0, 0, -1, -1, false);
    ASSERT_EQ(scene.Sprites().Count(), 1);
    EXPECT_EQ(sprite->RefCount(), 1);
    EXPECT_TRUE(sprite->visible);
    EXPECT_FALSE(sprite->enabled);
    EXPECT_EQ(sprite->layer, 3);
    EXPECT_EQ(sprite->bltFlags, 0u);

    // Changes two objects: the key is stored in the surface, and the flag that makes drawing use
    // it is set on the sprite.
    Scene::SetColorKeyFromPixel(sprite, 1, 0);
    EXPECT_EQ(picture.ColorKey(), kKey);
    EXPECT_TRUE(sprite->bltFlags & kKitBltColorKey);
    // The marker differs from both picture colours, so a skipped pixel cannot be confused with a
    // drawn key pixel.
    Fill(host.Screen(), kMarker);
    scene.DrawSprites(&host.Screen());
    EXPECT_EQ(At(host.Screen(), 0, 0), kMarker);  // key-coloured pixels are skipped
    EXPECT_EQ(At(host.Screen(), 1, 0), kMarker);
    EXPECT_EQ(At(host.Screen(), 2, 0), kRed);

    // A resource picture comes from the cache as it is, without a colour key.
    PictureSprite* resource = scene.AddPictureFromResource(9999, u"GIF", 0, 0, 1, 0, 0, -1, -1, false);
    // Compares pointers: the sprite must use the very surface the cache hands out, not a copy.
    EXPECT_EQ(resource->surface, GetPicture(9999, u"GIF"));
    EXPECT_EQ(resource->bltFlags, 0u);
}

}  // namespace
