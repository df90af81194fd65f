// KitBitmapFont: a surface that holds a glyph strip and draws text with it.
//
// Glyph strip layout (the asset generator draws fonts to it):
//   - The strip is one row of glyph cells, as high as the font. The colour key is the colour of
//     pixel (0, 4) (the resource loader sets it before CreateFont); it is the background.
//   - Row 0 is the marker row and is never drawn: a pixel in row 0 whose colour differs from the
//     colour key marks the first column of a glyph cell. The cells, in order, are the characters
//     U+0020..U+007E (95 cells) followed by U+00A0..U+00FF (96 cells): 191 cells, so row 0 holds
//     192 markers, the last one just right of the last cell. Anything right of it is padding.
//   - Cell i spans from marker i up to (not including) marker i + 1; its width is the
//     character's advance (spacing included). Glyph pixels are those in rows 1..height-1 that
//     differ from the colour key.
//   - A character outside the set draws as '?'.
// Font height = surface height.
#pragma once

#include <cstdint>

#include "platform/KitSurface.h"

class KitBitmapFont : public KitSurface {
public:
    static constexpr int32_t kGlyphCount = 191;

    // Reads the glyph cells from the strip, using the current colour key. Call after the
    // strip is loaded and the key set. Fails (no glyphs, draws nothing) when the marker row
    // does not hold the expected markers.
    KitResult CreateFont(uint32_t flags, const KitBltFx* fx);

    bool HasGlyphs() const { return m_ready; }
    // Advance of one character in pixels (0 when the font has no glyphs).
    int32_t CharWidth(char16_t character) const;
    // Cell index for a character (the '?' cell for one outside the set).
    static int32_t GlyphIndex(char16_t character);
    // First column of a glyph cell on the strip.
    int32_t GlyphLeft(int32_t index) const { return m_glyphLeft[index]; }
    // The rows [top, bottom) of a cell that hold glyph pixels, found by CreateFont with the
    // colour key of that moment (top == bottom for a blank cell). Drawing skips the rest.
    int32_t GlyphInkTop(int32_t index) const { return m_inkTop[index]; }
    int32_t GlyphInkBottom(int32_t index) const { return m_inkBottom[index]; }
    // The colour key the ink rows were found with.
    uint16_t InkKey() const { return m_inkKey; }

private:
    bool m_ready = false;
    uint16_t m_inkKey = 0;
    int32_t m_glyphLeft[kGlyphCount + 1] = {};
    int32_t m_inkTop[kGlyphCount] = {};
    int32_t m_inkBottom[kGlyphCount] = {};
};
