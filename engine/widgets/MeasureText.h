// MeasureText: the size of a text as the labels and text fields lay it out.
//
// Measures with the kit's measure-only text flag on the application's back buffer (falling back
// to a private empty surface when no frame host is set), so nothing is ever drawn.
#pragma once

#include <cstdint>
#include <vector>

class KitBitmapFont;
#include "base/WString.h"

struct TextSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Height of the kit's built-in font.
constexpr int32_t kBuiltInFontHeight = 7;

// Width := the kit's width + letterSpacing x characters; height := the font's height, or 7 for
// the built-in font (font null).
TextSize MeasureText(const WString& text, KitBitmapFont* font, int32_t letterSpacing);

// The kit's own width of the whole text (no spacing added); 0 for an empty text.
int32_t MeasureKitWidth(const WString& text, KitBitmapFont* font);

// `text` as lines no wider than `maxWidth` at the font: broken at spaces (the space goes), and a
// word too wide for a line of its own after its last '.', ':' or '-' that fits, or else after
// its last character that fits, so that no character is lost. An empty text is one empty line.
std::vector<WString> BreakIntoLines(const WString& text, KitBitmapFont* font, int32_t letterSpacing,
                                    int32_t maxWidth);

// `text` when it is no wider than `maxWidth` at the font; otherwise its longest beginning that
// fits with "..." after it (spaces before the "..." dropped), or an empty text when not even
// "..." fits.
WString ShortenToWidth(const WString& text, KitBitmapFont* font, int32_t letterSpacing, int32_t maxWidth);
