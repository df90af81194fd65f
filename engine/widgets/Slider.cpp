// Slider: the knob follows the stylus along the track while it is held down.
#include "engine/widgets/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/scenes/SceneStack.h"
#include "platform/KitSurface.h"

// Turns raw input into a value along a horizontal track and draws the knob there. OnInput maps x
// to the value through PositionValue and calls the handler, while Draw maps the value back to a
// knob position. A down inside the track has to come first, as moves and ups count only during a
// drag.
Slider::Slider(int32_t x, int32_t y, int32_t layer, KitSurface* knob, int32_t trackWidth, int32_t trackHeight,
               SpriteFlags flags)
    : Sprite(x, y, layer, flags),
      m_knob(knob),
      m_trackWidth(trackWidth),
      m_knobWidth(knob ? knob->GetWidth() : 0),
      m_knobHeight(knob ? knob->GetHeight() : 0) {
    // The track is at least as tall as the knob, and y names its middle row: a 16-pixel knob on a
    // 10-pixel track at y 100 gives top 92.
    m_trackHeight = std::max(trackHeight, m_knobHeight);
    top = y - m_trackHeight / 2;
}

void Slider::SetPosition(int32_t x, int32_t y) {
    (void)x, (void)y;
    anchorX = left;
    anchorY = top;
}

void Slider::Draw(KitSurface* surface) {
    if (!m_knob) return;
    // The value spans only the knob's travel: a 20-pixel knob on a 100-pixel track at 0.5 is drawn
    // at left + 40.
    int32_t x = left + static_cast<int32_t>(m_value * (m_trackWidth - m_knobWidth));
    int32_t y = top + (m_trackHeight - m_knobHeight) / 2;
    surface->BltFast(x, y, m_knob, nullptr, 0, nullptr);
}

bool Slider::HitTest(int32_t x, int32_t y) {
    (void)x, (void)y;
    return false;
}

void Slider::GetRect(KitRect* rect) const {
    rect->left = left;
    rect->top = top;
    rect->right = left + m_trackWidth;
    rect->bottom = top + m_trackHeight;
}

void Slider::SetValue(double value) {
    // Stored without clamping, and the handler runs even when the value is unchanged, so a handler
    // that calls SetValue comes straight back here.
    m_value = value;
    CallHandler();
}

void Slider::CallHandler() {
    if (m_handler) m_handler(SceneStack::CurrentScene(), this);
}

int32_t Slider::TapX(double value) const {
    const int32_t travel = std::max(0, m_trackWidth - m_knobWidth);
    const double clamped = std::clamp(value, 0.0, 1.0);
    // Inverse of PositionValue: with track 100 and knob 20, value 0.25 gives left + 10 + 20, and a
    // tap there yields 20 / 80 = 0.25 again.
    return left + m_knobWidth / 2 + static_cast<int32_t>(std::lround(clamped * travel));
}

double Slider::PositionValue(int32_t x) const {
    int32_t travel = m_trackWidth - m_knobWidth;
    // A knob as wide as the track has nowhere to go.
    if (travel <= 0) return 0.0;
    // The knob's centre is a whole pixel: its half width rounds down, as in TapX.
    const int32_t offset = x - m_knobWidth / 2 - left;
    double value = static_cast<double>(offset) / travel;
    if (value > 0.0 && value >= 1.0) return 1.0;
    if (value <= 0.0) return 0.0;
    return value;
}

int32_t Slider::OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) {
    (void)tick;
    if (type == kInputDown) {
        if (visible && enabled && x >= left && x < left + m_trackWidth && y >= top &&
            y < top + m_trackHeight) {
            m_value = PositionValue(x);
            CallHandler();
            m_dragging = true;
            return 1;
        }
    } else if (type == kInputMove && m_dragging) {
        // No bounds check here: a drag goes on outside the track, and PositionValue holds the
        // value at 0 or 1.
        m_value = PositionValue(x);
        CallHandler();
    } else if (type == kInputUp && m_dragging) {
        // Cleared before the call, so the handler finds IsDragging() false on release. The value
        // stays that of the last down or move.
        m_dragging = false;
        CallHandler();
    }
    return 0;
}
