// BitmapFontFuzz: feeds arbitrary glyph strips to the bitmap font reader (KitBitmapFont::
// CreateFont) and draws text with the result. A strip with the wrong markers must be refused;
// an accepted one must give cells in order inside the strip and ink rows inside the font, and
// drawing any text at any position must stay inside the target and report the advances' sum.
// Input layout: width (2 bytes, little-endian, below 2048), height (1 byte, 1..48), then the
// pixels row by row, one byte each (0 is the background; byte b is the 565 colour b * 0x0101),
// then up to 32 characters of text (2 bytes each) and a position (2 bytes). The colour key is
// the colour of pixel (0, 4), as the resource loader sets it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/KitBitmapFont.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The font with its strip filled from the fuzzer's bytes.
class FuzzFont : public KitBitmapFont {
public:
    // Gives the number of bytes used.
    size_t Fill(const uint8_t* data, size_t size) {
        if (size < 3) return size;
        const int32_t width = (data[0] | (data[1] << 8)) % 2048;
        const int32_t height = data[2] % 48 + 1;
        Reset(width, height);
        size_t used = 3;
        const size_t pixels = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t b = used < size ? data[used++] : 0;
            m_pixels[i] = static_cast<uint16_t>(b * 0x0101);
        }
        if (width > 0) m_colorKey = m_pixels[static_cast<size_t>(std::min(4, height - 1)) * width];
        return used;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFont font;
    size_t used = font.Fill(data, size);
    const bool ready = font.CreateFont(0, nullptr) == kKitOk;
    Check(ready == font.HasGlyphs());
    std::u16string text;
    while (used + 2 <= size && text.size() < 32) {
        const char16_t c = static_cast<char16_t>(data[used] | (data[used + 1] << 8));
        used += 2;
        if (c == u'\0') break;  // the end of the text
        text.push_back(c);
    }
    if (!ready) {
        Check(font.CharWidth(u'A') == 0);
        return 0;
    }
    for (int32_t cell = 0; cell < KitBitmapFont::kGlyphCount; ++cell) {
        Check(font.GlyphLeft(cell) >= 0 && font.GlyphLeft(cell) < font.GlyphLeft(cell + 1));
        Check(font.GlyphInkTop(cell) >= 1 && font.GlyphInkTop(cell) <= font.GlyphInkBottom(cell));
        Check(font.GlyphInkBottom(cell) <= font.GetHeight());
    }
    Check(font.GlyphLeft(KitBitmapFont::kGlyphCount) < font.GetWidth());

    // A write outside the canvas is a heap overflow that AddressSanitizer reports.
    KitSurface canvas;
    Check(canvas.CreateSurface(0, 240, 64) == kKitOk);
    const int32_t x = used < size ? static_cast<int8_t>(data[used]) * 4 : 0;
    const int32_t y = used + 1 < size ? static_cast<int8_t>(data[used + 1]) : 0;
    int32_t width = -1, expected = 0;
    for (char16_t c : text) expected += font.CharWidth(c);
    text.push_back(u'\0');
    Check(canvas.DrawTextW(x, y, text.c_str(), &font, kKitTextDraw, nullptr, &width) == kKitOk);
    Check(width == expected);
    Check(canvas.DrawTextW(x, y, text.c_str(), &font, kKitTextMeasure, nullptr, &width) == kKitOk);
    Check(width == expected);
    return 0;
}
