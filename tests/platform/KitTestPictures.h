// KitTestPictures: small pictures, files and reference arithmetic for the graphics kit tests.
//
// Surfaces are filled from pixel values the test chooses; bitmaps are written by a tiny BMP
// writer; the blend reference is the documented rule evaluated in floating point, so it shares
// no code with the kit's integer arithmetic.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

namespace kittest {

inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// dst + (src - dst) * a / 255 per 565 channel, rounded to the nearest integer.
inline uint16_t BlendReference(uint16_t d, uint16_t s, uint32_t a) {
    auto channel = [a](uint32_t dc, uint32_t sc) {
        double v = dc + (static_cast<double>(sc) - dc) * a / 255.0;
        return static_cast<uint32_t>(std::lround(v));
    };
    return Rgb565(channel(d >> 11, s >> 11), channel((d >> 5) & 63, (s >> 5) & 63), channel(d & 31, s & 31));
}

// A deterministic spread of 565 values (every channel value shows up over a few hundred pixels).
inline uint16_t Scatter(uint32_t i) {
    return static_cast<uint16_t>((i * 2654435761u) >> 13);
}

// Sets every pixel of a surface from f(x, y).
template <typename F>
void FillWith(KitSurface& surface, F f) {
    for (int32_t y = 0; y < surface.GetHeight(); ++y) {
        for (int32_t x = 0; x < surface.GetWidth(); ++x) {
            surface.Pixels()[y * surface.Pitch() + x] = f(x, y);
        }
    }
}

inline std::vector<uint16_t> Snapshot(const KitSurface& surface) {
    const uint16_t* p = surface.Pixels();
    return std::vector<uint16_t>(p, p + static_cast<size_t>(surface.GetWidth()) * surface.GetHeight());
}

inline uint16_t At(const KitSurface& surface, int32_t x, int32_t y) {
    return surface.Pixels()[y * surface.Pitch() + x];
}

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A bottom-up Windows bitmap. bitsPerPixel 24: pixels are 0x00BBGGRR words; 8: pixels are
// palette indices and palette holds 0x00BBGGRR words.
inline std::vector<uint8_t> WriteBmp(int32_t width, int32_t height, int bitsPerPixel,
                                     const std::vector<uint32_t>& pixels,
                                     const std::vector<uint32_t>& palette = {}) {
    const uint32_t rowBytes = ((width * bitsPerPixel / 8) + 3u) & ~3u;
    const uint32_t paletteBytes = bitsPerPixel == 8 ? static_cast<uint32_t>(palette.size()) * 4 : 0;
    const uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + rowBytes * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bitsPerPixel));
    Put32(out, 0);  // no compression
    Put32(out, rowBytes * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, bitsPerPixel == 8 ? static_cast<uint32_t>(palette.size()) : 0);
    Put32(out, 0);
    for (uint32_t c : palette) {
        out.push_back(static_cast<uint8_t>(c >> 16));  // stored blue, green, red, reserved
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    for (int32_t y = height - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            if (bitsPerPixel == 8) {
                out.push_back(static_cast<uint8_t>(p));
            } else {
                out.push_back(static_cast<uint8_t>(p >> 16));
                out.push_back(static_cast<uint8_t>(p >> 8));
                out.push_back(static_cast<uint8_t>(p));
            }
        }
        out.resize(start + rowBytes, 0);
    }
    return out;
}

// A glyph strip in the documented layout: row 0 holds a marker at the first column of each of
// the 191 cells and one just right of the last, then `padding` columns (with stray non-key
// pixels in row 0, which must be ignored). Cell i is CellWidth(i) wide; its glyph has ink
// (right of its first column, not in every row) in a pattern that differs from cell to cell, in
// two ink colours.
struct FontStrip {
    static constexpr uint16_t kKey = 0x0841;     // background
    static constexpr uint16_t kMarker = 0xF800;  // row-0 marks
    static constexpr uint16_t kInkA = 0xFFFF;
    static constexpr uint16_t kInkB = 0x07E0;

    static int32_t CellWidth(int32_t cell) { return 2 + cell % 5; }
    static int32_t CellLeft(int32_t cell) {
        static const std::vector<int32_t> lefts = [] {
            std::vector<int32_t> v(KitBitmapFont::kGlyphCount + 1, 0);
            for (int32_t i = 0; i < KitBitmapFont::kGlyphCount; ++i) {
                v[i + 1] = v[i] + CellWidth(i);
            }
            return v;
        }();
        return lefts[cell];
    }
    // The cell that column x of the strip belongs to (x left of the closing marker).
    static int32_t CellAt(int32_t x) {
        int32_t cell = 0;
        while (CellLeft(cell + 1) <= x) {
            ++cell;
        }
        return cell;
    }
    // The strip's pixel at (x, y), padding included.
    static uint16_t Pixel(int32_t x, int32_t y, int32_t height) {
        const int32_t end = CellLeft(KitBitmapFont::kGlyphCount);
        if (x >= end) {  // the closing marker, then padding
            return y == 0 && (x == end || x % 3 == 0) ? kMarker : kKey;
        }
        const int32_t cell = CellAt(x);
        const int32_t cx = x - CellLeft(cell);
        if (y == 0) {
            return cx == 0 ? kMarker : kKey;
        }
        // Each cell's first column is its spacing, so pixel (0, 4) is background; the space is
        // blank, and some cells leave their top or bottom row blank.
        if (cx == 0 || y >= height || cell == 0 || (cell % 3 == 1 && y == 1) ||
            (cell % 3 == 2 && y == height - 1)) {
            return kKey;
        }
        const int32_t v = (cell * 7 + cx * 3 + y * 5) % 4;
        return v == 0 ? kInkA : v == 1 ? kInkB : kKey;
    }
};

// Builds a bitmap font of the given height as the resource loader does: the strip, the key
// from pixel (0, 4), then CreateFont.
inline KitResult MakeStripFont(KitBitmapFont& font, int32_t height, int32_t padding = 7) {
    const int32_t width = FontStrip::CellLeft(KitBitmapFont::kGlyphCount) + 1 + padding;
    font.CreateSurface(kKitSurfaceOffscreen, width, height);
    FillWith(font, [height](int32_t x, int32_t y) { return FontStrip::Pixel(x, y, height); });
    KitColor key = 0;
    font.GetPixel(0, 4, &key);
    font.SetColorKey(key);
    return font.CreateFont(0, nullptr);
}

}  // namespace kittest
