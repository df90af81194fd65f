// Options screen: the stored options in the controls, the volume slider and its silence at 0, the
// pair of ball-effect boxes that always keeps one on, and storing on the way out.
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "engine/resources/ResourceCache.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/Slider.h"
#include "screens/OptionsScene.h"
#include "screens/StartScene.h"

namespace {

constexpr int32_t kMenuX = 180, kMenuY = 50;
constexpr int32_t kPlayX = 180, kPlayY = 20;
constexpr int32_t kMusicBoxX = 185, kMusicBoxY = 172;
constexpr int32_t kHidingBoxX = 90, kHidingBoxY = 208;
constexpr int32_t kBurstBoxX = 90, kBurstBoxY = 231;

uint32_t g_hidingAtGameStart = 0;

class OptionsSceneTest : public ScreensFixture {
protected:
    void SetUp() override {
        session.musicSound = GetSound(StartScene::kMusicSound, u"WAVE");
        session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
        session.smallFont = GetFont(StartScene::kSmallFont, u"GIF", 0);
        options = host.Register<OptionsScene>(session);
        RegisterStubs({SceneIds::kMenu, SceneIds::kGame});
    }
    // Closes whatever is open (an open options screen stores its controls as it closes).
    static void CloseAll() {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
    }
    // Opens the options (alone on the stack) with the music playing, as from the menu.
    void Open() {
        CloseAll();
        session.StartMusic();
        host.Push(SceneIds::kOptions);
        host.Frame();
        sounds.Forget();
    }
    void Leave() { TapAndSettle(kMenuX, kMenuY); }
    void DragSliderTo(int32_t x) {
        SceneStack::CurrentScene()->QueueStylusDown(90, 172);
        SceneStack::CurrentScene()->QueueStylusMove(x, 172);
        SceneStack::CurrentScene()->QueueStylusUp(x, 172);
        host.Frame();
    }
    OptionsScene* options = nullptr;
};

TEST_F(OptionsSceneTest, FreshInstallationOpensWithTheDefaults) {
    Open();
    EXPECT_DOUBLE_EQ(options->VolumeSlider()->GetValue(), 0.5);
    EXPECT_TRUE(options->MusicBox()->GetState());
    EXPECT_TRUE(options->BurstBox()->GetState());
    EXPECT_FALSE(options->HidingBox()->GetState());
    EXPECT_EQ(SoundService::Volume(), 127);
    EXPECT_EQ(Stored(u"SOUND_VOLUME"), 50u);
    EXPECT_EQ(Stored(u"HIDING_BALLS"), 0u);
}

TEST_F(OptionsSceneTest, AVisitWithoutTouchingTheSliderStoresTheVolumeItRead) {
    for (uint32_t volume = 0; volume <= 100; ++volume) {
        Store(u"SOUND_VOLUME", volume);
        Open();
        Leave();
        ASSERT_EQ(Stored(u"SOUND_VOLUME"), volume);
    }
    // Past the stored range: the loudest setting, with the knob at the end of its track.
    Store(u"SOUND_VOLUME", 127);
    Open();
    EXPECT_DOUBLE_EQ(options->VolumeSlider()->GetValue(), static_cast<double>(1.0f));
    EXPECT_EQ(SoundService::Volume(), 255);
    Leave();
    EXPECT_EQ(Stored(u"SOUND_VOLUME"), 100u);
}

TEST_F(OptionsSceneTest, SliderAtZeroSilencesTheGameAndTheMusicBoxCanComeBackInaudibly) {
    Open();
    DragSliderTo(20);
    EXPECT_DOUBLE_EQ(options->VolumeSlider()->GetValue(), 0.0);
    EXPECT_EQ(SoundService::Volume(), 0);
    EXPECT_FALSE(options->MusicBox()->GetState());
    EXPECT_FALSE(session.musicPlaying);
    EXPECT_GT(sounds.Count("stopall"), 0);
    Leave();
    EXPECT_EQ(Stored(u"SOUND_VOLUME"), 0u);
    EXPECT_EQ(Stored(u"MUSIC_ONOFF"), 0u);
    EXPECT_FALSE(session.soundOn);

    // Opened again at 0: the box is off; switching it on plays the music at level 0.
    Open();
    EXPECT_FALSE(options->MusicBox()->GetState());
    TapAndSettle(kMusicBoxX, kMusicBoxY, 1);
    EXPECT_TRUE(options->MusicBox()->GetState());
    EXPECT_EQ(sounds.Count(kMusic), 1);
    EXPECT_EQ(SoundService::Volume(), 0);
    Leave();
    EXPECT_EQ(Stored(u"MUSIC_ONOFF"), 1u);
    EXPECT_EQ(Stored(u"SOUND_VOLUME"), 0u);
}

TEST_F(OptionsSceneTest, MusicBoxOffStopsTheMusicAtOnce) {
    Open();
    TapAndSettle(kMusicBoxX, kMusicBoxY, 1);
    EXPECT_FALSE(session.soundOn);
    EXPECT_FALSE(session.musicPlaying);
    EXPECT_EQ(sounds.Count("stopall"), 1);
    EXPECT_EQ(sounds.Count(kClick), 0) << "the music box has no click of its own";
}

TEST_F(OptionsSceneTest, BallEffectBoxesAlwaysKeepExactlyOneOn) {
    Open();
    TapAndSettle(kBurstBoxX, kBurstBoxY, 1);
    EXPECT_TRUE(options->BurstBox()->GetState()) << "the burst box switched itself off";
    EXPECT_TRUE(session.burstEffect);
    EXPECT_EQ(sounds.Count(kClick), 1);

    TapAndSettle(kHidingBoxX, kHidingBoxY, 1);
    EXPECT_TRUE(options->HidingBox()->GetState());
    EXPECT_FALSE(options->BurstBox()->GetState());
    EXPECT_TRUE(session.hideEffect);
    EXPECT_FALSE(session.burstEffect);

    TapAndSettle(kHidingBoxX, kHidingBoxY, 1);
    EXPECT_TRUE(options->HidingBox()->GetState()) << "the hiding box switched itself off";
    Leave();
    EXPECT_EQ(Stored(u"BURST_BALLS"), 0u);
    EXPECT_EQ(Stored(u"HIDING_BALLS"), 1u);
}

// The boxes and the settings follow whatever pair is stored, and a visit that touches neither box
// stores the pair back as it was.
TEST_F(OptionsSceneTest, TheBallEffectBoxesFollowTheStoredPairAndAVisitKeepsIt) {
    const struct { uint32_t burst, hiding; } cases[] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (const auto& c : cases) {
        CloseAll();
        Store(u"BURST_BALLS", c.burst);
        Store(u"HIDING_BALLS", c.hiding);
        Open();
        EXPECT_EQ(options->BurstBox()->GetState(), c.burst != 0) << c.burst << "/" << c.hiding;
        EXPECT_EQ(options->HidingBox()->GetState(), c.hiding != 0) << c.burst << "/" << c.hiding;
        EXPECT_EQ(session.burstEffect, c.burst != 0);
        EXPECT_EQ(session.hideEffect, c.hiding != 0);
        Leave();
        EXPECT_EQ(Stored(u"BURST_BALLS"), c.burst) << c.burst << "/" << c.hiding;
        EXPECT_EQ(Stored(u"HIDING_BALLS"), c.hiding) << c.burst << "/" << c.hiding;
    }
}

TEST_F(OptionsSceneTest, PlayStoresTheOptionsBeforeTheGameStarts) {
    Stub(SceneIds::kGame)->onActivate = [] {
        RegistryStore store;
        store.OpenGameKey();
        store.ReadDword(u"HIDING_BALLS", g_hidingAtGameStart);
    };
    Open();
    TapAndSettle(kHidingBoxX, kHidingBoxY, 1);
    TapAndSettle(kPlayX, kPlayY);
    ASSERT_EQ(CurrentId(), SceneIds::kGame);
    EXPECT_EQ(g_hidingAtGameStart, 1u);
    EXPECT_FALSE(session.musicPlaying);
}

}  // namespace
