// KitBitmapFont: reads the glyph cells of a font strip from its marker row (see the header for
// the layout) and answers character widths; KitSurface::DrawTextW draws with it.
#include "platform/KitBitmapFont.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int32_t kFirstLow = 0x20;  // U+0020..U+007E: cells 0..94
constexpr int32_t kLastLow = 0x7E;
constexpr int32_t kFirstHigh = 0xA0;  // U+00A0..U+00FF: cells 95..190
constexpr int32_t kLastHigh = 0xFF;

}  // namespace

KitResult KitBitmapFont::CreateFont(uint32_t flags, const KitBltFx* fx) {
    (void)flags;  // every caller passes 0 and no effects
    (void)fx;
    m_ready = false;
    if (m_pixels == nullptr) {
        return kKitFail;
    }
    // Markers are the row-0 pixels that differ from the key; the 192nd closes the last cell and
    // anything after it is padding.
    int32_t found = 0;
    for (int32_t x = 0; x < m_width && found <= kGlyphCount; ++x) {
        if (m_pixels[x] != m_colorKey) {
            m_glyphLeft[found++] = x;
        }
    }
    if (found != kGlyphCount + 1) {
        return kKitFail;
    }
    // Most cells have blank rows above and below their glyph; drawing leaves them out.
    m_inkKey = m_colorKey;
    for (int32_t cell = 0; cell < kGlyphCount; ++cell) {
        int32_t top = m_height, bottom = 1;
        for (int32_t y = 1; y < m_height; ++y) {
            const uint16_t* row = m_pixels + static_cast<size_t>(y) * m_width;
            for (int32_t x = m_glyphLeft[cell]; x < m_glyphLeft[cell + 1]; ++x) {
                if (row[x] != m_colorKey) {
                    top = std::min(top, y);
                    bottom = y + 1;
                    break;
                }
            }
        }
        m_inkTop[cell] = top < bottom ? top : 1;
        m_inkBottom[cell] = top < bottom ? bottom : 1;
    }
    m_ready = true;
    return kKitOk;
}

int32_t KitBitmapFont::CharWidth(char16_t character) const {
    if (!m_ready) {
        return 0;
    }
    const int32_t index = GlyphIndex(character);
    return m_glyphLeft[index + 1] - m_glyphLeft[index];
}

int32_t KitBitmapFont::GlyphIndex(char16_t character) {
    const int32_t code = character;
    if (code >= kFirstLow && code <= kLastLow) {
        return code - kFirstLow;
    }
    if (code >= kFirstHigh && code <= kLastHigh) {
        return code - kFirstHigh + (kLastLow - kFirstLow + 1);
    }
    return '?' - kFirstLow;
}
