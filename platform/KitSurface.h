// KitSurface: a 16-bit RGB565 software surface, the graphics kit's picture and drawing target.
//
// Provides: creation by size or from an embedded "GIF" resource (GIF pictures and Windows
// bitmaps), pixels, colour key, the fast blit with colour key and opacity, the alpha-mask blit,
// rectangle fill (optionally translucent) and outline, and text with a bitmap font or with the
// kit's built-in 7-pixel font in a colour. Every operation clips to this surface: nothing is
// ever written outside it, whatever rectangle or position is passed.
// Leaves out: hardware acceleration, palettes, locking (BltFast never answers busy here).
//
// Results: kKitFail only for bad arguments (a null source, mask, font or text; an opacity flag
// without an effects record) and for creation that fails. A call whose rectangles clip to
// nothing (an empty surface, an empty or inverted rectangle, a position off the surface) draws
// nothing and returns kKitOk.
// Clipping: a blit copies source pixel (rect.left + u, rect.top + v) to (x + u, y + v) for
// every offset at which both pixels exist (a null source rect = the whole source); rectangles
// are [left, right) x [top, bottom). Blending is dst + (src - dst) * a / 255 per 565 channel,
// rounded to the nearest integer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/KitTypes.h"

class KitBitmapFont;

class KitSurface {
public:
    KitSurface();
    virtual ~KitSurface();
    KitSurface(const KitSurface&) = delete;
    KitSurface& operator=(const KitSurface&) = delete;

    // Decodes the embedded resource (number, type) into this surface. A missing or undecodable
    // resource leaves an empty 0 x 0 surface, which draws nothing, and returns kKitFail.
    KitResult CreateSurface(int32_t resourceNumber, const char16_t* resourceType);
    // An off-screen surface of the given size (flags kKitSurfaceOffscreen), filled with black.
    // A size of 0 gives an empty surface (kKitOk); a negative or huge size fails, empty.
    KitResult CreateSurface(uint32_t flags, int32_t width, int32_t height);
    // Decodes GIF or BMP bytes (used by the resource form and by tests). Only the pictures
    // embedded in the executable may come here, never bytes from outside: SDL2_image's GIF
    // decoder crashes on damaged GIFs (bad and double frees, wild reads), so it is not fuzzed.
    KitResult CreateFromMemory(const uint8_t* bytes, size_t size);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    KitResult GetPixel(int32_t x, int32_t y, KitColor* colour) const;
    KitResult SetColorKey(KitColor colour);
    // The colour key as a 565 pixel.
    uint16_t ColorKey() const { return m_colorKey; }

    // Copies srcRect of src (null = all of it) to (x, y). Flags kKitBltColorKey, kKitBltOpacity.
    KitResult BltFast(int32_t x, int32_t y, KitSurface* src, const KitRect* srcRect, uint32_t flags,
                      const KitBltFx* fx);
    // Blends srcRect of src onto (x, y) by the pixels of alphaRect of alpha (null = the whole
    // mask). Each pixel's opacity is the mask pixel's 6-bit green channel widened to 0..255 as
    // Kit565ToColor does ((g << 2) | (g >> 4)); red and blue are ignored. The blended area is
    // the smaller of the two rectangles. flags and fx are not used (callers pass 0, none).
    KitResult AlphaBltFast(int32_t x, int32_t y, KitSurface* src, const KitRect* srcRect, KitSurface* alpha,
                           const KitRect* alphaRect, uint32_t flags, const KitBltFx* fx);
    // Fills rect (null = the whole surface); kKitFillOpacity blends at fx->opacity.
    // DrawRect takes the same flags; a translucent outline blends each pixel once.
    KitResult FillRect(const KitRect* rect, KitColor colour, uint32_t flags, const KitBltFx* fx);
    // One-pixel outline of rect (null = the whole surface): columns left and right - 1, rows
    // top and bottom - 1.
    KitResult DrawRect(const KitRect* rect, KitColor colour, uint32_t flags, const KitBltFx* fx);
    // Text with a bitmap font. kKitTextMeasure only reports the width; kKitTextDraw draws.
    // The width (sum of the characters' advances) is reported whenever width is not null. Row r
    // of the strip lands on y + r (row 0, the marker row, is never drawn); glyph pixels keep
    // their colours; fx is not used. A font without glyphs reports 0 and returns kKitFail.
    KitResult DrawTextW(int32_t x, int32_t y, const char16_t* text, KitBitmapFont* font, uint32_t flags,
                        const KitBltFx* fx, int32_t* width);
    // Text with the built-in 7-pixel font in a colour: 5 x 7 glyphs advanced by 6 pixels, rows
    // y..y + 6; characters outside U+0020..U+007E draw as '?'; fx is not used.
    KitResult DrawTextW(int32_t x, int32_t y, const char16_t* text, KitColor colour, uint32_t flags,
                        const KitBltFx* fx, int32_t* width);

    // Raw pixels, row by row, Pitch() pixels apart (for the presenter and screenshots).
    uint16_t* Pixels() { return m_pixels; }
    const uint16_t* Pixels() const { return m_pixels; }
    int32_t Pitch() const { return m_width; }

    // Writes the surface as a PNG file; false on failure.
    bool SavePng(const char* path) const;

protected:
    void Reset(int32_t width, int32_t height);

    uint16_t* m_pixels = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint16_t m_colorKey = 0;
};
