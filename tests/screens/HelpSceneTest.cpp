// Help screen: the rules picture is not a button; the corner buttons lead to the menu or
// straight into a game with the music stopped.
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "engine/resources/ResourceCache.h"
#include "screens/HelpScene.h"
#include "screens/StartScene.h"

namespace {

class HelpSceneTest : public ScreensFixture {
protected:
    void SetUp() override {
        session.musicSound = GetSound(StartScene::kMusicSound, u"WAVE");
        session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
        host.Register<HelpScene>(session);
        RegisterStubs({SceneIds::kMenu, SceneIds::kGame});
        session.StartMusic();
        host.Push(SceneIds::kHelp);
        host.Frame();
        sounds.Forget();
    }
};

TEST_F(HelpSceneTest, TappingTheRulesDoesNothing) {
    TapAndSettle(120, 200);
    EXPECT_EQ(CurrentId(), SceneIds::kHelp);
    EXPECT_EQ(sounds.Count("play "), 0);
    EXPECT_TRUE(session.musicPlaying);
}

TEST_F(HelpSceneTest, PlayStartsAGameWithTheMusicStopped) {
    TapAndSettle(180, 20);
    EXPECT_EQ(CurrentId(), SceneIds::kGame);
    EXPECT_EQ(Stub(SceneIds::kMenu)->activations, 0);
    EXPECT_FALSE(session.musicPlaying);
    EXPECT_EQ(sounds.Count(kClick), 1);
    EXPECT_EQ(sounds.Count("stopall"), 1);
}

TEST_F(HelpSceneTest, MenuReturnsWithTheMusicPlaying) {
    TapAndSettle(180, 50);
    EXPECT_EQ(CurrentId(), SceneIds::kMenu);
    EXPECT_TRUE(session.musicPlaying);
}

}  // namespace
