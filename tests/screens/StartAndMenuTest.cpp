// Start screen and main menu: the stored options read at start-up, the volume level, the silent
// setting, taps thrown away during the introduction, and what the menu entries do to the scenes
// and the music.
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "engine/animators/Animator.h"
#include "engine/resources/ResourceCache.h"
#include "screens/MenuScene.h"
#include "screens/StartScene.h"

namespace {

// Queues a tap at one spot every 250 ms while its scene animates (the introduction's waits
// step animators, so this reaches the start screen between its frames).
class TapInjector : public Animator {
public:
    TapInjector(Scene* scene, int32_t x, int32_t y) : m_scene(scene), m_x(x), m_y(y) {}
    void Finish() override { finished = true; }
    void Step(int32_t now) override {
        if (now - m_last < 250) return;
        m_last = now;
        m_scene->QueueStylusDown(m_x, m_y);
        m_scene->QueueStylusUp(m_x, m_y);
        ++taps;
    }
    int32_t taps = 0;

private:
    Scene* m_scene;
    int32_t m_x, m_y;
    int32_t m_last = -100000;
};

// Menu hot-spot centres.
constexpr int32_t kEntryX = 90;
constexpr int32_t kPlayY = 110, kHallOfFameY = 136, kTournamentsY = 162, kOptionsY = 188, kHelpY = 240,
                  kExitY = 266;

class StartAndMenuTest : public ScreensFixture {
protected:
    void SetUp() override {
        start = host.Register<StartScene>(session);
        menu = host.Register<MenuScene>(session);
        RegisterStubs({SceneIds::kGame, SceneIds::kHelp, SceneIds::kHallOfFame, SceneIds::kOptions});
    }
    // Pushes the start screen and runs its first frame (the whole introduction) and the switch.
    void RunIntroduction() {
        host.Push(SceneIds::kStart);
        host.RunFrames(3);
        ASSERT_EQ(CurrentId(), SceneIds::kMenu);
    }
    StartScene* start = nullptr;
    MenuScene* menu = nullptr;
};

TEST_F(StartAndMenuTest, FreshInstallationStoresTheDefaultsAndPlaysTheIntroductionWithMusic) {
    RunIntroduction();
    EXPECT_EQ(Stored(u"MUSIC_ONOFF"), 1u);
    EXPECT_EQ(Stored(u"SOUND_VOLUME"), 50u);
    EXPECT_EQ(Stored(u"BURST_BALLS"), 1u);
    EXPECT_EQ(Stored(u"HIDING_BALLS"), 0u);
    EXPECT_EQ(Stored(u"CURRENT_TORNAMENT_ID"), 0u);
    EXPECT_EQ(SoundService::Volume(), 127);
    EXPECT_EQ(sounds.Count(kMusic), 1);
    EXPECT_TRUE(session.musicPlaying);
    // The introduction takes its 7.5 s and every scene is loaded by then.
    EXPECT_GE(host.PresentedFrames(), 7500 / TestHost::kFramePeriod);
    EXPECT_TRUE(Stub(SceneIds::kOptions)->IsLoaded());
    EXPECT_EQ(start->Sprites().Count(), 0) << "the introduction's sprites are all removed";
}

TEST_F(StartAndMenuTest, StoredOptionsAreReadNotOverwritten) {
    Store(u"MUSIC_ONOFF", 7);
    Store(u"BURST_BALLS", 0);
    Store(u"HIDING_BALLS", 1);
    Store(u"CURRENT_TORNAMENT_ID", 17);
    start->DoLoad();
    EXPECT_TRUE(session.soundOn);
    EXPECT_FALSE(session.burstEffect);
    EXPECT_TRUE(session.hideEffect);
    EXPECT_EQ(session.currentTournamentId, 17);
    EXPECT_EQ(Stored(u"MUSIC_ONOFF"), 7u);
}

TEST_F(StartAndMenuTest, StoredVolumeSetsTheSoundLevel) {
    // 127 is outside the stored range and counts as the loudest setting.
    const struct {
        uint32_t stored;
        int32_t level;
    } cases[] = {{100, 255}, {50, 127}, {0, 0}, {1, 2}, {127, 255}};
    for (const auto& c : cases) {
        Store(u"SOUND_VOLUME", c.stored);
        StartScene scene(session);
        scene.DoLoad();
        EXPECT_EQ(SoundService::Volume(), c.level) << "stored " << c.stored;
    }
}

TEST_F(StartAndMenuTest, SoundOffKeepsTheIntroductionAndTheMenuSilent) {
    Store(u"MUSIC_ONOFF", 0);
    RunIntroduction();
    TapAndSettle(kEntryX, kHelpY);
    EXPECT_EQ(CurrentId(), SceneIds::kHelp);
    EXPECT_EQ(sounds.Count("play "), 0);
    EXPECT_FALSE(session.musicPlaying);
}

TEST_F(StartAndMenuTest, TapsDuringTheIntroductionAreThrownAway) {
    host.Push(SceneIds::kStart);
    start->DoLoad();
    auto* injector = new TapInjector(start, kEntryX, kPlayY);
    injector->AddRef();
    start->AddAnimator(injector);
    injector->StartNow();
    host.RunFrames(3);
    EXPECT_GT(injector->taps, 20);
    injector->Release(true);
    ASSERT_EQ(CurrentId(), SceneIds::kMenu);
    host.RunFrames(5);
    EXPECT_EQ(CurrentId(), SceneIds::kMenu) << "a tap of the introduction reached the menu";
    EXPECT_EQ(Stub(SceneIds::kGame)->activations, 0);
    EXPECT_EQ(sounds.Count(kClick), 0);
}

TEST_F(StartAndMenuTest, MenuEntriesOpenTheirScreensAndKeepOrStopTheMusic) {
    const struct {
        const char* entry;
        int32_t y;
        int32_t scene;  // -1: no scene left (the program ends)
        bool musicOn;
        int32_t open;  // scenes on the stack afterwards
        int32_t clicks;
    } cases[] = {
        {"Play", kPlayY, SceneIds::kGame, false, 1, 1},
        {"Hall of Fame", kHallOfFameY, SceneIds::kHallOfFame, true, 1, 1},
        {"Help", kHelpY, SceneIds::kHelp, true, 1, 1},
        {"Options", kOptionsY, SceneIds::kOptions, true, 2, 1},
        {"Exit", kExitY, -1, false, 0, 1},
        // Leaving for a scene that is not registered would end the program.
        {"Tournaments before their screen exists", kTournamentsY, SceneIds::kMenu, true, 1, 1},
        {"the gap between Options and Help", 214, SceneIds::kMenu, true, 1, 0},
    };
    session.musicSound = GetSound(StartScene::kMusicSound, u"WAVE");
    session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
    for (const auto& c : cases) {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
        session.StopMusic();
        host.Push(SceneIds::kMenu);
        host.Frame();
        ASSERT_TRUE(session.musicPlaying) << c.entry;
        sounds.Forget();
        TapAndSettle(kEntryX, c.y);
        EXPECT_EQ(CurrentId(), c.scene) << c.entry;
        EXPECT_EQ(session.musicPlaying, c.musicOn) << c.entry;
        EXPECT_EQ(sounds.Count("stopall") > 0, !c.musicOn) << c.entry;
        EXPECT_EQ(sounds.Count(kClick), c.clicks) << c.entry;
        EXPECT_EQ(SceneStack::OpenCount(), c.open) << c.entry;
    }

    // With the tournament screen there, the entry leads to it and the music goes on.
    RegisterStubs({SceneIds::kTournaments});
    TapAndSettle(kEntryX, kTournamentsY);
    EXPECT_EQ(CurrentId(), SceneIds::kTournaments);
    EXPECT_TRUE(session.musicPlaying);
}

TEST_F(StartAndMenuTest, ReturningToTheMenuAfterAGameStartsTheMusicAgain) {
    RunIntroduction();
    TapAndSettle(kEntryX, kPlayY);
    ASSERT_EQ(CurrentId(), SceneIds::kGame);
    EXPECT_FALSE(session.musicPlaying);
    SceneStack::SwitchTo(SceneIds::kMenu);
    host.RunFrames(2);
    ASSERT_EQ(CurrentId(), SceneIds::kMenu);
    EXPECT_TRUE(session.musicPlaying);
    EXPECT_EQ(sounds.Count(kMusic), 2);
}

}  // namespace
