// RectWidget: a filled, optionally outlined rectangle that also serves as a tap area.
#include "engine/widgets/RectWidget.h"

#include <algorithm>

#include "platform/KitSurface.h"

// Draws and hit-tests a rectangle whose edges follow from its position and size, with the right
// and bottom edges exclusive in the hit test.
RectWidget::RectWidget(int32_t x, int32_t y, int32_t layer, int32_t width, int32_t height,
                       KitColor fillColour, SpriteFlags flags)
    : Sprite(x, y, layer, flags), m_width(width), m_height(height), m_fillColour(fillColour) {}

void RectWidget::SetPosition(int32_t x, int32_t y) {
    PlaceAnchored(x, y, m_width, m_height);
}

void RectWidget::GetRect(KitRect* rect) const {
    rect->left = left;
    rect->top = top;
    rect->right = left + m_width;
    rect->bottom = top + m_height;
}

// With left 10 and width 5, columns 10 to 14 hit. Opacity, visibility and the enabled flag are not
// looked at here.
bool RectWidget::HitTest(int32_t x, int32_t y) {
    return x >= left && x < left + m_width && y >= top && y < top + m_height;
}

void RectWidget::SetOpacity(int32_t value) {
    m_fillOpacity = value;
}

void RectWidget::SetOutline(bool on, KitColor colour) {
    m_outlined = on;
    if (on) m_outlineColour = colour;
}

void RectWidget::Draw(KitSurface* surface) {
    KitRect rect;
    GetRect(&rect);
    KitBltFx fx;
    // Clamped before narrowing, since 300 would wrap to 44 in a byte. The flag below tests the
    // unclamped value, so 300 still takes the opacity path, at 255.
    fx.opacity = static_cast<uint8_t>(std::clamp(m_fillOpacity, 0, 255));
    surface->FillRect(&rect, m_fillColour, m_fillOpacity != 255 ? kKitFillOpacity : 0, &fx);
    if (m_outlined) surface->DrawRect(&rect, m_outlineColour, 0, nullptr);
}
