// Colour keys: every picture of the resource table is listed as drawn keyed (with the pixel its
// key comes from and the colour that pixel holds) or drawn whole, and the screens draw each keyed
// picture they show with that key, so that no picture stands on its key colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ScreensFixture.h"
#include "engine/resources/ResourceCache.h"
#include "engine/sprites/PictureSprite.h"
#include "game/GameScene.h"
#include "platform/EmbeddedResources.h"
#include "platform/KitSurface.h"
#include "screens/HallOfFameScene.h"
#include "screens/HelpScene.h"
#include "screens/StartScene.h"

namespace {

struct KeyedPicture {
    int32_t number;
    int32_t keyX, keyY;  // the pixel the game takes the key from
    KitColor key;        // the colour that pixel holds (red in the lowest byte)
};

// The generator's key colour, magenta, and the rules' own dark background.
constexpr KitColor kMagenta = 0xFF00FF;
constexpr KeyedPicture kKeyed[] = {
    {131, 0, 0, 0x2C0C08}, {192, 0, 0, kMagenta}, {244, 0, 0, kMagenta}, {262, 0, 0, kMagenta},
    {271, 0, 0, kMagenta}, {272, 0, 0, kMagenta}, {273, 0, 0, kMagenta}, {307, 5, 0, kMagenta},
    {308, 0, 0, kMagenta}, {309, 0, 0, kMagenta}, {322, 0, 0, kMagenta}, {323, 0, 0, kMagenta},
    {326, 0, 0, kMagenta},
};
// Drawn whole: backgrounds, bars, the slider's parts and the check box.
constexpr int32_t kWhole[] = {126, 197, 199, 200, 202, 218, 221, 257, 281, 282, 284, 290, 292, 330};
// In the table but never requested by the game.
constexpr int32_t kSpare[] = {127, 230};
constexpr int32_t kFonts[] = {194, 195, 201, 229, 233, 328, 329};

template <size_t N>
bool Listed(const int32_t (&numbers)[N], int32_t number) {
    return std::find(std::begin(numbers), std::end(numbers), number) != std::end(numbers);
}

const KeyedPicture* FindKeyed(int32_t number) {
    for (const KeyedPicture& picture : kKeyed)
        if (picture.number == number) return &picture;
    return nullptr;
}

// The surface's own 16-bit pixel, as the colour key compares it.
uint16_t Pixel565(const KitSurface* surface, int32_t x, int32_t y) {
    return surface->Pixels()[y * surface->Pitch() + x];
}

bool HoldsColour(const KitSurface* surface, uint16_t colour) {
    for (int32_t y = 0; y < surface->GetHeight(); ++y)
        for (int32_t x = 0; x < surface->GetWidth(); ++x)
            if (Pixel565(surface, x, y) == colour) return true;
    return false;
}

class ColourKeyTest : public ScreensFixture {
protected:
    void TearDown() override { session.hallOfFameFromTournaments = false; }

    // Every picture sprite of the current scene that shows a keyed picture uses its key.
    void ExpectKeyedPicturesUseTheirKeys(const char* screen) {
        int32_t keyedShown = 0;
        for (Sprite* sprite : SceneStack::CurrentScene()->Sprites()) {
            auto* picture = dynamic_cast<PictureSprite*>(sprite);
            if (!picture || !picture->surface) continue;
            for (const KeyedPicture& keyed : kKeyed) {
                if (picture->surface != GetPicture(keyed.number, u"GIF")) continue;
                ++keyedShown;
                EXPECT_TRUE(picture->bltFlags & kKitBltColorKey)
                    << screen << ": picture " << keyed.number << " is drawn without its colour key";
                EXPECT_EQ(picture->surface->ColorKey(), KitColorTo565(keyed.key))
                    << screen << ": picture " << keyed.number;
            }
        }
        EXPECT_GT(keyedShown, 0) << screen << " shows no keyed picture";
    }
};

TEST_F(ColourKeyTest, EveryPictureInTheResourceTableIsListedAndHoldsItsKey) {
    size_t count = 0;
    const EmbeddedResource* table = EmbeddedResourceTable(&count);
    int32_t pictures = 0;
    for (size_t i = 0; i < count; ++i) {
        const EmbeddedResource& resource = table[i];
        if (std::strcmp(resource.type, "GIF") != 0 || Listed(kFonts, resource.number)) continue;
        ++pictures;
        const int32_t number = resource.number;
        const KeyedPicture* keyed = FindKeyed(number);
        ASSERT_TRUE(keyed || Listed(kWhole, number) || Listed(kSpare, number))
            << "picture " << number << " is new: list it as drawn keyed or whole";
        KitSurface* surface = GetPicture(number, u"GIF");
        ASSERT_GT(surface->GetWidth(), 0) << "picture " << number << " does not decode";
        if (keyed) {
            EXPECT_EQ(Pixel565(surface, keyed->keyX, keyed->keyY), KitColorTo565(keyed->key))
                << "picture " << number << ": its key pixel is not its key colour";
        } else if (Listed(kWhole, number)) {
            // A picture drawn whole would show the generator's key colour as it is.
            EXPECT_FALSE(HoldsColour(surface, KitColorTo565(kMagenta)))
                << "picture " << number << " is drawn whole but holds the key colour";
        }
    }
    EXPECT_EQ(pictures, static_cast<int32_t>(std::size(kKeyed) + std::size(kWhole) + std::size(kSpare)))
        << "a listed picture is missing from the resource table";
}

// Screens that show keyed pictures: the help's rules, the hall of fame's back arrow (shown when it
// was opened from the tournaments) and the game's balls, tower, creature and buttons.
TEST_F(ColourKeyTest, ScreensDrawTheirKeyedPicturesWithTheirKeys) {
    session.musicSound = GetSound(StartScene::kMusicSound, u"WAVE");
    session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
    host.Register<HelpScene>(session);
    host.Register<HallOfFameScene>(session);
    host.Register<GameScene>(session);
    RegisterStubs({SceneIds::kMenu, SceneIds::kTournaments, SceneIds::kNewRecord});

    host.Push(SceneIds::kHelp);
    host.Frame();
    ExpectKeyedPicturesUseTheirKeys("help");

    session.hallOfFameFromTournaments = true;
    SceneStack::SwitchTo(SceneIds::kHallOfFame);
    host.RunFrames(2);
    ASSERT_EQ(CurrentId(), SceneIds::kHallOfFame);
    ExpectKeyedPicturesUseTheirKeys("hall of fame");

    SceneStack::SwitchTo(SceneIds::kGame);
    host.RunFrames(2);
    ASSERT_EQ(CurrentId(), SceneIds::kGame);
    ExpectKeyedPicturesUseTheirKeys("game");
}

}  // namespace
