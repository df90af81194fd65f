// ScreenParts: the small pieces every screen of the menu family builds from: invisible
// hot-spots over buttons drawn in a picture, small-font labels and the date texts.
#pragma once

#include <cstdint>

#include "base/WString.h"

class KitBitmapFont;
class RectWidget;
class Scene;
class Session;
class TextLabel;

namespace ScreenParts {

// Corner buttons of the help, options and hall-of-fame pictures.
constexpr int32_t kCornerLayer = 100;
constexpr int32_t kPlayX = 148, kPlayY = 10, kPlayWidth = 70, kPlayHeight = 23;
constexpr int32_t kMenuX = 145, kMenuY = 38, kMenuWidth = 87, kMenuHeight = 25;

// The controls cards (F1) of the menu family: the first line is the title.
constexpr const char16_t* kMenuControls =
    u"Controls\nUp, Down, Tab: choose an entry\nEnter, Space: open it\nPad: D-pad, A opens\n"
    u"F1, Guide: this card\nAny key or tap closes this card";
constexpr const char16_t* kCornerControls =
    u"Controls\nUp, Down, Tab: Play or Menu\nEnter, Space: tap it\nEscape: back to the menu\n"
    u"Pad: D-pad, A taps, B back\nAny key or tap closes this card";
constexpr const char16_t* kOptionsControls =
    u"Controls\nUp, Down, Tab: choose a control\nLeft, Right: the volume\nEnter, Space: tick, tap\n"
    u"Escape: back to the menu\nPad: D-pad, A ticks, B back\nAny key or tap closes this card";
constexpr const char16_t* kHallOfFameControls =
    u"Controls\nUp, Down, Tab: choose a button\nEnter, Space: tap it\nEscape: Back or Menu\n"
    u"Pad: D-pad, A taps, B back\nAny key or tap closes this card";
constexpr const char16_t* kNewRecordControls =
    u"Controls\nType your name, Backspace\nEnter: OK\nArrows, Tab: a key or OK\n"
    u"Enter then taps it\nPad: D-pad, A taps\nAny key or tap closes this card";

constexpr const char16_t* kTournamentControls =
    u"Controls\nUp, Down, Tab: a row or button\nEnter, Space: tap it\nEscape: back to the menu\n"
    u"Wheel, arrows: scroll the list\nPad: D-pad, A taps, B back\nAny key or tap closes this card";
constexpr const char16_t* kLoginControls =
    u"Controls\nType; Tab: the next field\nEnter: synchronize\nArrows: a field, key or button\n"
    u"Enter then taps it\nEscape: cancel\nPad: D-pad, A taps, B cancels\nAny key or tap closes this card";

// The corner buttons' convention. Menu: click and switch to the main menu. Play: click, stop the
// music and switch to the game. True when `tag` was one of the two.
bool HandleCornerButton(Scene* scene, Session& session, int32_t tag, int32_t menuTag, int32_t playTag);

// An invisible, enabled hot-spot (fill 0x000000 at opacity 0) carrying `tag`, added to the scene.
RectWidget* AddHotSpot(Scene* scene, int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer,
                       int32_t tag);
// A visible, not enabled label in `font` with the given anchors, added to the scene.
TextLabel* AddLabel(Scene* scene, const WString& text, KitBitmapFont* font, int32_t x, int32_t y,
                    int32_t layer, int32_t horizontalAnchor, int32_t verticalAnchor, int32_t letterSpacing);
// A filled rectangle at `opacity` with an outline, enabled, added to the scene.
RectWidget* AddPanel(Scene* scene, int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer,
                     uint32_t fill, int32_t opacity, uint32_t outline);

// "month/day/year" of local seconds, numbers without leading zeros; "..." for 0.
WString DateText(int32_t seconds);
// "month/day/year hour:minute" of local seconds, numbers without leading zeros; "..." for 0.
WString DateTimeText(int32_t seconds);

}  // namespace ScreenParts
