// HelpScene: the rules picture and the corner buttons.
#include "screens/HelpScene.h"

#include "engine/resources/AppSettings.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "screens/ScreenParts.h"

HelpScene::HelpScene() : Scene(SceneIds::kHelp) {}

void HelpScene::Load() {
    using namespace ScreenParts;
    AddPictureFromResource(kBackground, u"GIF", 0, 0, 0, 0, 0, -1, -1, false);
    AddPictureFromResource(kTitleBar, u"GIF", 0, 70, 1, 0, 0, -1, -1, false);
    PictureSprite* rules = AddPictureFromResource(kRules, u"GIF", 4, 95, 2, 0, 0, -1, -1, false);
    SetColorKeyFromPixel(rules, 0, 0);
    AddHotSpot(this, kMenuX, kMenuY, kMenuWidth, kMenuHeight, kCornerLayer, kMenuTag);
    AddHotSpot(this, kPlayX, kPlayY, kPlayWidth, kPlayHeight, kCornerLayer, kPlayTag);
}

void HelpScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    ScreenParts::HandleCornerButton(this, sprite->tag, kMenuTag, kPlayTag);
}
