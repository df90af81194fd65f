// BitmapText: renders its text once into a surface it owns.
#include "engine/widgets/BitmapText.h"

#include <algorithm>
#include <cassert>

#include "engine/widgets/MeasureText.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

BitmapText::BitmapText(const WString& text, KitBitmapFont* font, int32_t x, int32_t y, int32_t layer,
                       SpriteFlags flags, int32_t letterSpacing)
    : PictureSprite(x, y, layer, nullptr, 0, 0, 0, 0, flags),
      m_text(text),
      m_font(font),
      m_letterSpacing(letterSpacing) {
    assert(font && "BitmapText needs a bitmap font");
    BitmapText::Measure();
    m_ownSurface = std::make_unique<KitSurface>();
    m_ownSurface->CreateSurface(kKitSurfaceOffscreen, width, height);
    // The background is the key colour, so that a key taken from pixel (0, 0) (row 0 of a font
    // is never drawn) makes it transparent.
    m_ownSurface->SetColorKey(kColorKey);
    m_ownSurface->FillRect(nullptr, kColorKey, 0, nullptr);
    char16_t one[2] = {0, 0};
    int32_t advance = 0;
    for (size_t i = 0; i < m_text.Length(); ++i) {
        one[0] = m_text[i];
        int32_t charWidth = 0;
        m_ownSurface->DrawTextW(advance, 0, one, m_font, kKitTextDraw, nullptr, &charWidth);
        advance += charWidth + m_letterSpacing;
    }
    surface = m_ownSurface.get();
}

// The handle destroys the sprite's own surface.
BitmapText::~BitmapText() = default;

WString BitmapText::GetText() const {
    return m_text;
}

KitBitmapFont* BitmapText::GetFont() const {
    return m_font;
}

void BitmapText::Measure() {
    int32_t characters = static_cast<int32_t>(m_text.Length());
    int32_t kitWidth = m_font ? MeasureKitWidth(m_text, m_font) : 0;
    // An empty text would come out at -spacing wide; a surface cannot be narrower than nothing.
    width = std::max(0, kitWidth + m_letterSpacing * (characters - 1));
    height = m_font ? m_font->GetHeight() : 0;
}
