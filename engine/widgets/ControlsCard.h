// ControlsCard: the card of a screen's controls that F1 (or a gamepad's Guide button) lays over
// the screen: a framed panel in the menus' colours with a title in the large font and one line
// per control in the small font. Any key or tap closes it, and that key or tap does nothing else.
//
// Depends on: the scene (its sprites and input), RectWidget and TextLabel, the fonts of the
// resource cache. A scene routes its input through Intercept (from Scene::InterceptInput).
#pragma once

#include <cstdint>

#include "base/PtrArray.h"

class Scene;
class Sprite;
struct InputEvent;

class ControlsCard {
public:
    // Above every sprite a screen has, the focus frame included.
    static constexpr int32_t kLayer = 30000;

    ControlsCard() = default;
    ~ControlsCard();
    ControlsCard(const ControlsCard&) = delete;
    ControlsCard& operator=(const ControlsCard&) = delete;

    // The screen the card belongs to and its text: lines split at '\n', the first the title.
    void Set(Scene* scene, const char16_t* text);
    // Opens the card on F1; while it is open, a key-down or a stylus-down closes it. True when
    // the event is the card's (it must then reach nothing else): the opening F1, the closing
    // key or tap, and the ups and moves that belong to them.
    bool Intercept(const InputEvent& event);
    // Shows or removes the card's sprites.
    void Open();
    void Close();
    bool IsOpen() const { return !m_sprites.IsEmpty(); }

private:
    Scene* m_scene = nullptr;
    const char16_t* m_text = nullptr;
    PtrArray<Sprite*> m_sprites;
    // A stylus-down closed the card: its moves and up go nowhere either.
    bool m_swallowStylus = false;
};
