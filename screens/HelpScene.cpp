// HelpScene: the rules picture and the corner buttons.
#include "screens/HelpScene.h"

#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/RectWidget.h"
#include "game/Session.h"
#include "screens/ScreenParts.h"

// The whole screen is built once in Load and stays as it is between visits, so Activate only hides
// the focus frame. Keys pass through m_focus, and taps on the two corner spots end in
// SpriteTapped.
HelpScene::HelpScene(Session& session) : Scene(SceneIds::kHelp), m_session(session) {}

void HelpScene::Load() {
    using namespace ScreenParts;
    AddPictureFromResource(kBackground, u"GIF", 0, 0, 0, 0, 0, -1, -1, false);
    AddPictureFromResource(kTitleBar, u"GIF", 0, 70, 1, 0, 0, -1, -1, false);
    PictureSprite* rules = AddPictureFromResource(kRules, u"GIF", 4, 95, 2, 0, 0, -1, -1, false);
    // The colour of pixel (0, 0) becomes transparent, so the background shows around the rules.
    SetColorKeyFromPixel(rules, 0, 0);
    RectWidget* menu = AddHotSpot(this, kMenuX, kMenuY, kMenuWidth, kMenuHeight, kCornerLayer, kMenuTag);
    RectWidget* play = AddHotSpot(this, kPlayX, kPlayY, kPlayWidth, kPlayHeight, kCornerLayer, kPlayTag);
    m_focus.Attach(this, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
    // The order of adding is the order in which the keys step: Play, then Menu.
    m_focus.Add(play);
    m_focus.Add(menu);
    m_focus.SetBack(menu);
    m_focus.SetControls(kCornerControls);
}

void HelpScene::Unload() {
    m_focus.Detach();
}

void HelpScene::Activate() {
    m_focus.Hide();
}

void HelpScene::KeyDown(int32_t key, const KitKeyList* keys) {
    m_focus.KeyDown(key, keys);
}

bool HelpScene::InterceptInput(const InputEvent& event) {
    return m_focus.Intercept(event);
}

void HelpScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    // The result can be ignored, as the screen has no other button to try.
    ScreenParts::HandleCornerButton(this, m_session, sprite->tag, kMenuTag, kPlayTag);
}
