// ScreenParts: hot-spots, labels, panels and date texts shared by the screens.
#include "screens/ScreenParts.h"

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextLabel.h"
#include "game/Session.h"
#include "platform/Clock.h"

namespace ScreenParts {

// Builds the widgets the menu screens share and turns stored times into text. The Add functions
// follow one path: create the widget, set its look, hand it to the scene with AddSprite and return
// the pointer for callers that need it later. A hot-spot carries a tag; a screen passes the tapped
// sprite's tag to HandleCornerButton, which does nothing and returns false when it matches neither
// button. No state is kept here between calls.
bool HandleCornerButton(Scene* scene, Session& session, int32_t tag, int32_t menuTag, int32_t playTag) {
    if (tag != menuTag && tag != playTag) return false;
    session.Click();
    if (tag == playTag) session.StopMusic();
    scene->SetLeaving(true);
    SceneStack::SwitchTo(tag == playTag ? SceneIds::kGame : SceneIds::kMenu);
    return true;
}

RectWidget* AddHotSpot(Scene* scene, int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer,
                       int32_t tag) {
    RectWidget* spot =
        new RectWidget(x, y, layer, width, height, 0x000000, {.visible = true, .enabled = true});
    spot->SetOpacity(0);
    spot->tag = tag;
    scene->AddSprite(spot);
    return spot;
}

TextLabel* AddLabel(Scene* scene, const WString& text, KitBitmapFont* font, int32_t x, int32_t y,
                    int32_t layer, int32_t horizontalAnchor, int32_t verticalAnchor, int32_t letterSpacing) {
    TextLabel* label = new TextLabel(text, x, y, layer, {.visible = true}, letterSpacing);
    label->SetFont(font);
    label->SetAnchor(horizontalAnchor, verticalAnchor);
    scene->AddSprite(label);
    return label;
}

RectWidget* AddPanel(Scene* scene, int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer,
                     uint32_t fill, int32_t opacity, uint32_t outline) {
    RectWidget* panel = new RectWidget(x, y, layer, width, height, fill, {.visible = true, .enabled = true});
    panel->SetOpacity(opacity);
    panel->SetOutline(true, outline);
    scene->AddSprite(panel);
    return panel;
}

WString DateText(int32_t seconds) {
    if (seconds == 0) return WString(u"...");
    const LocalDate date = BreakDownLocalTime(seconds);
    return WString::FromInt(date.month) + u"/" + WString::FromInt(date.day) + u"/" +
           WString::FromInt(date.year);
}

WString DateTimeText(int32_t seconds) {
    // Zero has to be caught here as well: DateText would give "..." for it, but an hour and a
    // minute would still be added behind.
    if (seconds == 0) return WString(u"...");
    const LocalDate date = BreakDownLocalTime(seconds);
    // Nothing is padded, so five past nine reads "9:5".
    return DateText(seconds) + u" " + WString::FromInt(date.hour) + u":" + WString::FromInt(date.minute);
}

}  // namespace ScreenParts
