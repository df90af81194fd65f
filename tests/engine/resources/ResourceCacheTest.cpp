// Tests of the resource caches: one object per number whatever the type string, objects for
// missing resources that draw or play nothing, removal and clearing.
#include <gtest/gtest.h>

#include "engine/resources/ResourceCache.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"
#include "sound/Sound.h"

namespace {

class ResourceCacheTest : public ::testing::Test {
protected:
    void TearDown() override { ClearResourceCaches(); }
};

TEST_F(ResourceCacheTest, RepeatedNumberGivesTheSameObjectWhateverTheType) {
    KitSurface* picture = GetPicture(192, u"GIF");
    EXPECT_EQ(GetPicture(192, u"GIF"), picture);
    EXPECT_EQ(GetPicture(192, u"WAVE"), picture);
    EXPECT_NE(GetPicture(126, u"GIF"), picture);

    KitBitmapFont* font = GetFont(194, u"GIF", 0);
    EXPECT_EQ(GetFont(194, u"other", 0), font);

    Sound* sound = GetSound(302, u"WAVE");
    EXPECT_EQ(GetSound(302, u"GIF"), sound);
    EXPECT_EQ(sound->RefCount(), 1) << "the cache holds one reference";
    EXPECT_EQ(sound->ResourceId(), 302);
}

// The program asks for font 203 and picture 327, which it does not contain.
TEST_F(ResourceCacheTest, MissingResourcesGiveCachedObjectsThatDrawNothing) {
    KitSurface target;
    ASSERT_EQ(target.CreateSurface(kKitSurfaceOffscreen, 40, 20), kKitOk);

    KitSurface* picture = GetPicture(327, u"GIF");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(GetPicture(327, u"GIF"), picture);
    EXPECT_EQ(picture->GetWidth(), 0);
    EXPECT_EQ(picture->GetHeight(), 0);
    target.BltFast(0, 0, picture, nullptr, kKitBltColorKey, nullptr);

    KitBitmapFont* font = GetFont(203, u"GIF", 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetFont(203, u"GIF", 0), font);
    EXPECT_FALSE(font->HasGlyphs());
    int32_t width = -1;
    target.DrawTextW(0, 0, u"Volume", font, kKitTextDraw | kKitTextMeasure, nullptr, &width);
    EXPECT_EQ(width, 0);

    for (int32_t y = 0; y < target.GetHeight(); ++y)
        for (int32_t x = 0; x < target.GetWidth(); ++x)
            ASSERT_EQ(target.Pixels()[y * target.Pitch() + x], 0) << x << "," << y;

    Sound* sound = GetSound(999, u"WAVE");
    EXPECT_TRUE(sound->IsEmpty());
    sound->Play(false);  // does nothing, and must not crash
}

TEST_F(ResourceCacheTest, RemovePicturesDropsOnlyThatNumber) {
    KitSurface* kept = GetPicture(126, u"GIF");
    GetPicture(192, u"GIF");
    RemovePictures(192);
    RemovePictures(555);  // not cached: nothing happens
    EXPECT_EQ(GetPicture(126, u"GIF"), kept);
}

TEST_F(ResourceCacheTest, ManyResourcesGrowTheCacheAndClearingReleasesSounds) {
    KitSurface* first = GetPicture(1000, u"GIF");
    for (int32_t n = 1001; n < 1045; ++n) GetPicture(n, u"GIF");  // past two growth steps
    EXPECT_EQ(GetPicture(1000, u"GIF"), first);

    Sound* sound = GetSound(302, u"WAVE");
    sound->AddRef();  // a holder besides the cache
    ClearResourceCaches();
    EXPECT_EQ(sound->RefCount(), 1) << "the cache let go of its reference";
    sound->Release(true);
}

// The game's own picture and font: decoded at their size, the font keyed by its pixel (0, 4).
TEST_F(ResourceCacheTest, GamePictureAndFontDecodeAndTheFontDraws) {
    KitSurface* balls = GetPicture(192, u"GIF");
    EXPECT_EQ(balls->GetWidth(), 500);
    EXPECT_EQ(balls->GetHeight(), 50);

    KitBitmapFont* font = GetFont(194, u"GIF", 0);
    ASSERT_TRUE(font->HasGlyphs());
    KitColor corner = 0;
    ASSERT_EQ(font->GetPixel(0, 4, &corner), kKitOk);
    EXPECT_EQ(font->ColorKey(), KitColorTo565(corner));
    KitSurface target;
    ASSERT_EQ(target.CreateSurface(kKitSurfaceOffscreen, 120, font->GetHeight()), kKitOk);
    int32_t width = 0;
    target.DrawTextW(0, 0, u"Level 1", font, kKitTextDraw, nullptr, &width);
    int32_t lit = 0;
    for (int32_t i = 0; i < target.Pitch() * target.GetHeight(); ++i) lit += target.Pixels()[i] != 0;
    EXPECT_GT(lit, 0);
}

}  // namespace
