// CheckBox: a two-frame picture (off on the left, on on the right) that toggles when tapped,
// plays its click sound and calls its handler.
//
// The hit margin widens the tap area: m >= 0 adds m on the right, m < 0 adds |m| on both sides.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/sprites/PictureSprite.h"

class CheckBox;
class KitSurface;
class Scene;
class Sound;

// Called with the current scene after every toggle by a tap.
using CheckBoxHandler = void (*)(Scene* scene, CheckBox* checkBox);

class CheckBox : public PictureSprite {
public:
    // Visible and enabled, state off. Width := surface width / 2; with blend, height := surface
    // height / 2 (the alpha mask lies in the lower half). Holds a reference to the sound.
    CheckBox(CheckBoxHandler handler, int32_t x, int32_t y, int32_t layer, KitSurface* surface, bool blend,
             int32_t hitMargin, Sound* clickSound);
    // Lets go of the click sound.
    ~CheckBox() override;

    // A hit (within the margin) clicks, toggles the state and calls the handler.
    bool HitTest(int32_t x, int32_t y) override;

    // state := on; shows the matching frame.
    void SetState(bool on);
    // Whether the box is on.
    bool GetState() const { return m_state; }

private:
    RefPtr<Sound> m_clickSound;
    bool m_state = false;
    int32_t m_hitMargin;
    CheckBoxHandler m_handler;
};
