// TextLabel: measuring, anchoring, clipping and drawing of a line of text.
#include "engine/widgets/TextLabel.h"

#include <algorithm>

#include "engine/widgets/MeasureText.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

TextLabel::TextLabel(const WString& text, int32_t x, int32_t y, int32_t layer, SpriteFlags flags,
                     int32_t letterSpacing)
    : Sprite(x, y, layer, flags), m_text(text), m_letterSpacing(letterSpacing) {
    TextLabel::Measure();
}

// The handle frees the scratch surface.
TextLabel::~TextLabel() = default;

void TextLabel::SetPosition(int32_t x, int32_t y) {
    PlaceAnchored(x, y, m_width, m_height);
}

void TextLabel::Draw(KitSurface* surface) {
    DrawClippedText(surface, left, top, m_text, m_width, m_height);
}

bool TextLabel::HitTest(int32_t x, int32_t y) {
    KitRect rect;
    GetRect(&rect);
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

void TextLabel::GetRect(KitRect* rect) const {
    rect->left = left;
    rect->top = top;
    rect->right = left + std::min(m_width, m_clipWidth);
    rect->bottom = top + std::min(m_height, m_clipHeight);
}

void TextLabel::SetText(const WString& text) {
    m_text = text;
    Measure();
    SetPosition(anchorX, anchorY);
}

WString TextLabel::GetText() const {
    return m_text;
}

void TextLabel::SetFont(KitBitmapFont* font) {
    m_font = font;
    Measure();
    SetPosition(anchorX, anchorY);
}

KitBitmapFont* TextLabel::GetFont() const {
    return m_font;
}

void TextLabel::SetColor(KitColor colour) {
    m_colour = colour;
}

void TextLabel::GetSize(int32_t* width, int32_t* height) const {
    *width = m_width;
    *height = m_height;
}

void TextLabel::Measure() {
    TextSize size = MeasureText(m_text, m_font, m_letterSpacing);
    m_width = size.width;
    m_height = size.height;
}

void TextLabel::SetClip(int32_t width, int32_t height) {
    m_clipWidth = width;
    m_clipHeight = height;
}

void TextLabel::DrawPlainText(KitSurface* surface, int32_t x, int32_t y, const WString& text) {
    if (!m_font) {
        surface->DrawTextW(x, y, text.c_str(), m_colour, kKitTextDraw, nullptr, nullptr);
        return;
    }
    // One character at a time, so that the spacing follows every character.
    char16_t one[2] = {0, 0};
    int32_t advance = 0;
    for (size_t i = 0; i < text.Length(); ++i) {
        one[0] = text[i];
        int32_t width = 0;
        surface->DrawTextW(x + advance, y, one, m_font, kKitTextDraw, nullptr, &width);
        advance += width + m_letterSpacing;
    }
}

void TextLabel::DrawClippedText(KitSurface* surface, int32_t x, int32_t y, const WString& text, int32_t width,
                                int32_t height) {
    if (m_clipWidth >= width && m_clipHeight >= height) {
        DrawPlainText(surface, x, y, text);
        return;
    }
    if (width <= 0 || height <= 0) return;
    // Too large for the box: render the whole text off-screen and show its end.
    if (!m_scratch || m_scratch->GetWidth() != width || m_scratch->GetHeight() != height) {
        m_scratch.reset();
        m_scratch = std::make_unique<KitSurface>();
        if (m_scratch->CreateSurface(kKitSurfaceOffscreen, width, height) < 0) {
            m_scratch.reset();
            return;
        }
    } else {
        m_scratch->FillRect(nullptr, 0, 0, nullptr);
    }
    KitColor background = 0;
    m_scratch->GetPixel(0, 0, &background);
    m_scratch->SetColorKey(background);
    DrawPlainText(m_scratch.get(), 0, 0, text);
    // The columns from width - clip width up to (not including) the last one; a text narrower
    // than the box (clipped only in height) starts at its first column.
    KitRect source;
    source.left = std::max(0, width - m_clipWidth);
    source.top = 0;
    source.right = width - 1;
    source.bottom = height;
    if (source.right <= source.left) return;
    surface->BltFast(x, y, m_scratch.get(), &source, kKitBltColorKey, nullptr);
}
