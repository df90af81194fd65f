// BuiltinFont: the kit's own 7-pixel-high text font, used by DrawTextW when no bitmap font is given.
//
// Provides: the glyph rows of the printable ASCII characters U+0020..U+007E, each a 5 x 7 cell
// advanced by 6 pixels (5 columns plus one column of spacing), and text measuring. Any other
// character is drawn as '?'.
// Leaves out: kerning, descenders below the 7th row, characters beyond ASCII.
#pragma once

#include <cstdint>

class BuiltinFont {
public:
    static constexpr int32_t kHeight = 7;
    static constexpr int32_t kGlyphWidth = 5;
    static constexpr int32_t kAdvance = 6;

    // The 7 rows of a character's glyph; bit 4 of a row is its leftmost column.
    static const uint8_t* GlyphRows(char16_t character);
    // Width of a zero-terminated text: kAdvance per character (clamped to the int32 range).
    static int32_t TextWidth(const char16_t* text);
};
