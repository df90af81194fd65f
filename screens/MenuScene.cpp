// MenuScene: the menu picture, its hot-spots and what each entry does.
#include "screens/MenuScene.h"

#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"
#include "engine/widgets/RectWidget.h"
#include "game/Session.h"
#include "screens/ScreenParts.h"
#include "sound/SoundService.h"

namespace {

constexpr int32_t kHotSpotLayer = 10000;
constexpr int32_t kHotSpotX = 21;
constexpr int32_t kHotSpotWidth = 150;
constexpr int32_t kHotSpotHeight = 26;

struct Entry {
    int32_t y;
    int32_t tag;
};
constexpr Entry kEntries[] = {
    {98, MenuScene::kPlayTag},     {124, MenuScene::kHallOfFameTag}, {150, MenuScene::kTournamentsTag},
    {176, MenuScene::kOptionsTag}, {228, MenuScene::kHelpTag},       {254, MenuScene::kExitTag},
};

// The screens behind these entries play no music of their own when the sound is off.
void SilenceWhenSoundOff(Session& session) {
    if (!session.soundOn) {
        SoundService::StopAll();
        session.musicPlaying = false;
    }
}

}  // namespace

MenuScene::MenuScene(Session& session) : Scene(SceneIds::kMenu), m_session(session) {}

void MenuScene::Load() {
    AddPictureFromResource(kMenuPicture, u"GIF", 0, 0, 1, 0, 0, -1, -1, false);
    m_focus.Attach(this, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
    for (const Entry& entry : kEntries)
        m_focus.Add(ScreenParts::AddHotSpot(this, kHotSpotX, entry.y, kHotSpotWidth, kHotSpotHeight,
                                            kHotSpotLayer, entry.tag));
    m_focus.SetControls(ScreenParts::kMenuControls);
}

void MenuScene::Unload() {
    m_focus.Detach();
}

void MenuScene::Activate() {
    m_focus.Hide();
    m_session.StartMusic();
}

void MenuScene::KeyDown(int32_t key, const KitKeyList* keys) {
    m_focus.KeyDown(key, keys);
}

bool MenuScene::InterceptInput(const InputEvent& event) {
    return m_focus.Intercept(event);
}

void MenuScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    switch (sprite->tag) {
        case kPlayTag:
            m_session.Click();
            m_session.StopMusic();
            SetLeaving(true);
            SceneStack::SwitchTo(SceneIds::kGame);
            break;
        case kHallOfFameTag:
        case kHelpTag:
            m_session.Click();
            SilenceWhenSoundOff(m_session);
            SetLeaving(true);
            SceneStack::SwitchTo(sprite->tag == kHelpTag ? SceneIds::kHelp : SceneIds::kHallOfFame);
            break;
        case kOptionsTag:
            m_session.Click();
            SilenceWhenSoundOff(m_session);
            // The options open on top; the menu stays on the stack and is activated again after.
            SetLeaving(true);
            SceneStack::PushScene(SceneIds::kOptions);
            break;
        case kTournamentsTag:
            m_session.Click();
            // A switch to a scene that is not registered would close the menu and end the
            // program (a test that registers only some scenes): then the entry only clicks.
            if (!SceneStack::FindScene(SceneIds::kTournaments)) break;
            SetLeaving(true);
            SceneStack::SwitchTo(SceneIds::kTournaments);
            break;
        case kExitTag:
            m_session.Click();
            m_session.StopMusic();
            // No pending switch: the menu closes and, with nothing below it, the program ends.
            SetLeaving(true);
            break;
        default:
            break;
    }
}
