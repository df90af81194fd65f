// RectWidget: a filled rectangle with an optional outline. With fill opacity 0 it is invisible
// yet still catches taps, which makes it the screens' hot-spot over buttons drawn in a picture.
#pragma once

#include <cstdint>

#include "engine/sprites/Sprite.h"
#include "platform/KitTypes.h"

class KitSurface;

class RectWidget : public Sprite {
public:
    // Creators set the fill opacity with SetOpacity right after construction (255 until then).
    RectWidget(int32_t x, int32_t y, int32_t layer, int32_t width, int32_t height, KitColor fillColour,
               SpriteFlags flags);

    // Anchor rule with width and height.
    void SetPosition(int32_t x, int32_t y) override;
    // Fills (translucent unless the opacity is 255), then outlines when outlined.
    void Draw(KitSurface* surface) override;
    bool HitTest(int32_t x, int32_t y) override;
    void GetRect(KitRect* rect) const override;
    // Fill opacity 0..255.
    void SetOpacity(int32_t value) override;

    // outlined := on; the colour is kept only when on.
    void SetOutline(bool on, KitColor colour);

    // Size, fill colour and fill opacity as given.
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    KitColor GetFillColor() const { return m_fillColour; }
    int32_t GetFillOpacity() const { return m_fillOpacity; }

private:
    int32_t m_width;
    int32_t m_height;
    KitColor m_fillColour;
    KitColor m_outlineColour = 0;
    bool m_outlined = false;
    int32_t m_fillOpacity = 255;
};
