// CheckBox: toggling on a tap, with the click sound and the handler.
#include "engine/widgets/CheckBox.h"

#include "engine/scenes/SceneStack.h"
#include "platform/KitSurface.h"
#include "sound/Sound.h"

// Turns a tap into a toggle: HitTest does the whole job of sound, state and handler, while
// SetState picks the frame by moving the source column.
CheckBox::CheckBox(CheckBoxHandler handler, int32_t x, int32_t y, int32_t layer, KitSurface* surface,
                   bool blend, int32_t hitMargin, Sound* clickSound)
    : PictureSprite(x, y, layer, surface, 0, 0, -1, -1, {.visible = true, .enabled = true, .blend = blend}),
      m_clickSound(clickSound),
      m_hitMargin(hitMargin),
      m_handler(handler) {
    width = surface ? surface->GetWidth() / 2 : 0;
    if (blend) height = surface ? surface->GetHeight() / 2 : 0;
    SetState(false);
}

// The handle lets go of the click sound.
CheckBox::~CheckBox() = default;

void CheckBox::SetState(bool on) {
    m_state = on;
    sourceX = on ? width : 0;
}

bool CheckBox::HitTest(int32_t x, int32_t y) {
    if (!visible || !enabled) return false;
    if (y < top || y >= top + height) return false;
    // With left 100 and width 20, a margin of 5 accepts x from 100 to 124, and -5 accepts 95 to
    // 124.
    bool inside = m_hitMargin >= 0 ? (x >= left && x < left + width + m_hitMargin)
                                   : (x >= left + m_hitMargin && x < left - m_hitMargin + width);
    if (!inside) return false;
    if (m_clickSound) m_clickSound->Play(false);
    SetState(!m_state);
    // The handler comes last, so GetState already gives it the new value, and no member is read
    // afterwards.
    if (m_handler) m_handler(SceneStack::CurrentScene(), this);
    return true;
}
