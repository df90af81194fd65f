// KitSurface: the RGB565 software surface over SDL2_image (decoding, PNG writing) and plain
// memory (everything else).
//
// Sections:
//   1. Pixel arithmetic: the per-channel blend, scalar and SSE2 (8 pixels at a time)
//   2. Rectangle kernels: copy, colour-keyed copy, blends, the alpha-mask blend, fills
//   3. Clipping: one rule for every operation, in 64-bit arithmetic so no position overflows
//   4. Creation, decoding, pixels, saving
//   5. Blits, fills and outlines
//   6. Text
//
// The blend rule is dst + (src - dst) * a / 255 per 565 channel, rounded to the nearest integer
// (255 is odd, so there are no ties). The scalar code computes (d * (255 - a) + s * a + 127) / 255;
// the SSE2 code the same value as d + floor(((s - d) * a + 127) / 255) in 16-bit lanes, where the
// bias 64 * 255 keeps the numerator x positive (the 64 is taken off again) and floor(x / 255)
// equals ((x + 1) * 257) >> 16 exactly for 0 <= x < 65535. Both give the same pixels, so a row's
// result does not depend on how it is split into steps.
#include "platform/KitSurface.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/BuiltinFont.h"
#include "platform/EmbeddedResources.h"
#include "platform/KitBitmapFont.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUELLORBIT_KIT_SSE2 1
#endif

namespace {

// Upper bound for one surface (64 M pixels), so sizes never overflow and a corrupt header
// cannot ask for gigabytes.
constexpr int64_t kMaxSurfacePixels = int64_t{1} << 26;

// ---------------------------------------------------------------------------------------------
// 1. Pixel arithmetic

// One 565 channel blended at opacity a (0..255).
inline uint32_t BlendChannel(uint32_t d, uint32_t s, uint32_t a) {
    return (d * (255 - a) + s * a + 127) / 255;
}

inline uint16_t BlendPixel(uint16_t d, uint16_t s, uint32_t a) {
    uint32_t r = BlendChannel(d >> 11, s >> 11, a);
    uint32_t g = BlendChannel((d >> 5) & 0x3F, (s >> 5) & 0x3F, a);
    uint32_t b = BlendChannel(d & 0x1F, s & 0x1F, a);
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// Opacity 0..255 of an alpha-mask pixel: its 6-bit green channel widened like Kit565ToColor.
inline uint32_t MaskOpacity(uint16_t m) {
    uint32_t g = (m >> 5) & 0x3F;
    return (g << 2) | (g >> 4);
}

#if QUELLORBIT_KIT_SSE2
inline __m128i Load8(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// round((s - d) * a / 255) + 64 per lane, for channel differences -63..63.
inline __m128i BlendStep8(__m128i diff, __m128i a) {
    const __m128i bias = _mm_set1_epi16(127 + 64 * 255 + 1);
    const __m128i k257 = _mm_set1_epi16(257);
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(diff, a), bias), k257);
}

// Eight pixels blended at eight opacities. Each channel's change is added to d in place:
// d + (dr << 11) + (dg << 5) + db is the blended pixel, with no carry between channels.
inline __m128i Blend8(__m128i d, __m128i s, __m128i a) {
    const __m128i blue = _mm_set1_epi16(0x1F);
    const __m128i green = _mm_set1_epi16(0x07E0);
    // The 64s of BlendStep8: (64 << 11) wraps to 0, (64 << 5) + 64 remains to take off.
    const __m128i offsets = _mm_set1_epi16(64 * 32 + 64);
    __m128i r = BlendStep8(_mm_sub_epi16(_mm_srli_epi16(s, 11), _mm_srli_epi16(d, 11)), a);
    __m128i g =
        BlendStep8(_mm_srai_epi16(_mm_sub_epi16(_mm_and_si128(s, green), _mm_and_si128(d, green)), 5), a);
    __m128i b = BlendStep8(_mm_sub_epi16(_mm_and_si128(s, blue), _mm_and_si128(d, blue)), a);
    __m128i change = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
    return _mm_add_epi16(d, _mm_sub_epi16(change, offsets));
}
#endif

// ---------------------------------------------------------------------------------------------
// 2. Rectangle kernels: w x h pixels, rows dPitch / sPitch / mPitch pixels apart. d and s never
// overlap here (overlapping self-blits come through a buffer, one row piece at a time). The
// constants are set up once per rectangle, not per row, since most blits are small.

void CopyRect(uint16_t* d, int32_t dPitch, const uint16_t* s, int32_t sPitch, int32_t w, int32_t h) {
    if (w == dPitch && w == sPitch) {  // whole rows of both: one block (full-screen backgrounds)
        std::memcpy(d, s, static_cast<size_t>(w) * h * 2);
        return;
    }
    for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
        std::memcpy(d, s, static_cast<size_t>(w) * 2);
    }
}

#if QUELLORBIT_KIT_SSE2
// Stores compute(i) at d + i for the 8-pixel steps of a row of w >= 8 pixels, instead of a
// scalar tail a ragged row ends with a step that overlaps the one before. That step is computed
// first, from untouched pixels, and stored last: no pixel is blended twice and no load waits on
// a partly overlapping store (a stall of its own).
template <typename Compute>
inline void RowSteps(uint16_t* d, int32_t w, Compute compute) {
    if (w == 8) {  // pieces and the like: one step, no loop
        Store8(d, compute(0));
        return;
    }
    if ((w & 7) == 0) {
        for (int32_t i = 0; i < w; i += 8) {
            Store8(d + i, compute(i));
        }
        return;
    }
    const __m128i last = compute(w - 8);
    for (int32_t i = 0; i + 8 <= w; i += 8) {
        Store8(d + i, compute(i));
    }
    Store8(d + w - 8, last);
}

// Branch-free: sprites mix transparent and opaque steps in no order a predictor could learn.
inline __m128i KeySelect(__m128i dv, __m128i sv, __m128i key) {
    __m128i skip = _mm_cmpeq_epi16(sv, key);
    return _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, sv));
}
inline __m128i Load4(const uint16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(uint16_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i KeyBlend8(__m128i dv, __m128i sv, __m128i key, __m128i a) {
    __m128i skip = _mm_cmpeq_epi16(sv, key);
    return _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, Blend8(dv, sv, a)));
}

// Opacities from the mask's green channel, widened like Kit565ToColor.
inline __m128i MaskOpacity8(__m128i mv) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    __m128i g = _mm_and_si128(_mm_srli_epi16(mv, 5), low6);
    return _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
}
#endif

void KeyRect(uint16_t* d, int32_t dPitch, const uint16_t* s, int32_t sPitch, int32_t w, int32_t h,
             uint16_t key) {
#if QUELLORBIT_KIT_SSE2
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    if (w >= 8) {
        for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
            RowSteps(d, w, [&](int32_t i) { return KeySelect(Load8(d + i), Load8(s + i), k); });
        }
        return;
    }
    if (w >= 4) {  // glyph rows: two 4-pixel halves that may overlap, both read first
        for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
            const __m128i head = KeySelect(Load4(d), Load4(s), k);
            const __m128i tail = KeySelect(Load4(d + w - 4), Load4(s + w - 4), k);
            Store4(d, head);
            Store4(d + w - 4, tail);
        }
        return;
    }
#endif
    for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
        for (int32_t i = 0; i < w; ++i) {
            if (s[i] != key) {
                d[i] = s[i];
            }
        }
    }
}

void BlendRect(uint16_t* d, int32_t dPitch, const uint16_t* s, int32_t sPitch, int32_t w, int32_t h,
               uint32_t a) {
#if QUELLORBIT_KIT_SSE2
    if (w >= 8) {
        const __m128i av = _mm_set1_epi16(static_cast<short>(a));
        for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
            RowSteps(d, w, [&](int32_t i) { return Blend8(Load8(d + i), Load8(s + i), av); });
        }
        return;
    }
#endif
    for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
        for (int32_t i = 0; i < w; ++i) {
            d[i] = BlendPixel(d[i], s[i], a);
        }
    }
}

void KeyBlendRect(uint16_t* d, int32_t dPitch, const uint16_t* s, int32_t sPitch, int32_t w, int32_t h,
                  uint16_t key, uint32_t a) {
#if QUELLORBIT_KIT_SSE2
    if (w >= 8) {
        const __m128i av = _mm_set1_epi16(static_cast<short>(a));
        const __m128i k = _mm_set1_epi16(static_cast<short>(key));
        for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
            RowSteps(d, w, [&](int32_t i) { return KeyBlend8(Load8(d + i), Load8(s + i), k, av); });
        }
        return;
    }
#endif
    for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch) {
        for (int32_t i = 0; i < w; ++i) {
            if (s[i] != key) {
                d[i] = BlendPixel(d[i], s[i], a);
            }
        }
    }
}

void MaskRect(uint16_t* d, int32_t dPitch, const uint16_t* s, int32_t sPitch, const uint16_t* m,
              int32_t mPitch, int32_t w, int32_t h) {
#if QUELLORBIT_KIT_SSE2
    if (w >= 8) {
        for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch, m += mPitch) {
            RowSteps(d, w, [&](int32_t i) {
                return Blend8(Load8(d + i), Load8(s + i), MaskOpacity8(Load8(m + i)));
            });
        }
        return;
    }
#endif
    for (int32_t y = 0; y < h; ++y, d += dPitch, s += sPitch, m += mPitch) {
        for (int32_t i = 0; i < w; ++i) {
            d[i] = BlendPixel(d[i], s[i], MaskOpacity(m[i]));
        }
    }
}

void FillBlendRect(uint16_t* d, int32_t dPitch, int32_t w, int32_t h, uint16_t colour, uint32_t a) {
#if QUELLORBIT_KIT_SSE2
    if (w >= 8) {
        const __m128i av = _mm_set1_epi16(static_cast<short>(a));
        const __m128i cv = _mm_set1_epi16(static_cast<short>(colour));
        for (int32_t y = 0; y < h; ++y, d += dPitch) {
            RowSteps(d, w, [&](int32_t i) { return Blend8(Load8(d + i), cv, av); });
        }
        return;
    }
#endif
    for (int32_t y = 0; y < h; ++y, d += dPitch) {
        for (int32_t i = 0; i < w; ++i) {
            d[i] = BlendPixel(d[i], colour, a);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// 3. Clipping

// A clipped blit: width x height pixels from (srcX, srcY) [and (maskX, maskY)] to (dstX, dstY).
struct BlitRegion {
    int32_t dstX = 0, dstY = 0;
    int32_t srcX = 0, srcY = 0;
    int32_t maskX = 0, maskY = 0;
    int32_t width = 0, height = 0;
};

// The span [u0, u1) of offsets u for which offset + u lies inside [0, extent).
inline void NarrowSpan(int64_t& u0, int64_t& u1, int64_t offset, int64_t extent) {
    u0 = std::max(u0, -offset);
    u1 = std::min(u1, extent - offset);
}

struct ClipInput {
    int64_t x, y;  // destination point
    int32_t dstW, dstH;
    KitRect src;
    int32_t srcW, srcH;
    const KitRect* mask;  // null for blits without a mask
    int32_t maskW, maskH;
};

// Clips a blit against the destination, the source and (when given) the mask, all at once.
// False when nothing is left to draw (including empty and inverted rectangles).
[[gnu::always_inline]] inline bool ClipBlit(const ClipInput& in, BlitRegion* out) {
    int64_t w = int64_t{in.src.right} - in.src.left;
    int64_t h = int64_t{in.src.bottom} - in.src.top;
    if (in.mask != nullptr) {
        w = std::min(w, int64_t{in.mask->right} - in.mask->left);
        h = std::min(h, int64_t{in.mask->bottom} - in.mask->top);
    }
    int64_t u0 = 0, u1 = w, v0 = 0, v1 = h;
    NarrowSpan(u0, u1, in.x, in.dstW);
    NarrowSpan(v0, v1, in.y, in.dstH);
    NarrowSpan(u0, u1, in.src.left, in.srcW);
    NarrowSpan(v0, v1, in.src.top, in.srcH);
    if (in.mask != nullptr) {
        NarrowSpan(u0, u1, in.mask->left, in.maskW);
        NarrowSpan(v0, v1, in.mask->top, in.maskH);
    }
    if (u1 <= u0 || v1 <= v0) {
        return false;
    }
    out->dstX = static_cast<int32_t>(in.x + u0);
    out->dstY = static_cast<int32_t>(in.y + v0);
    out->srcX = static_cast<int32_t>(in.src.left + u0);
    out->srcY = static_cast<int32_t>(in.src.top + v0);
    if (in.mask != nullptr) {
        out->maskX = static_cast<int32_t>(in.mask->left + u0);
        out->maskY = static_cast<int32_t>(in.mask->top + v0);
    }
    out->width = static_cast<int32_t>(u1 - u0);
    out->height = static_cast<int32_t>(v1 - v0);
    return true;
}

// A rectangle clipped to a w x h surface; false when empty.
bool ClipRect(const KitRect& r, int32_t w, int32_t h, KitRect* out) {
    out->left = std::max(r.left, 0);
    out->top = std::max(r.top, 0);
    out->right = std::min(r.right, w);
    out->bottom = std::min(r.bottom, h);
    return out->left < out->right && out->top < out->bottom;
}

// Runs op(dst, dstPitch, src, srcPitch, width, height, row, column) over a clipped blit: once
// for the whole area, or, when source and destination are the same surface and the areas
// overlap, once per piece of a row copied to a small stack buffer first, visiting rows and
// pieces in the order that reads every source pixel before it is overwritten.
template <typename AreaOp>
void ForEachPiece(uint16_t* dst, int32_t dstPitch, const uint16_t* src, int32_t srcPitch, const BlitRegion& r,
                  bool sameSurface, AreaOp op) {
    const bool overlap = sameSurface && r.dstX < r.srcX + r.width && r.srcX < r.dstX + r.width &&
                         r.dstY < r.srcY + r.height && r.srcY < r.dstY + r.height;
    if (!overlap) {
        op(dst + static_cast<size_t>(r.dstY) * dstPitch + r.dstX, dstPitch,
           src + static_cast<size_t>(r.srcY) * srcPitch + r.srcX, srcPitch, r.width, r.height, 0, 0);
        return;
    }
    constexpr int32_t kChunk = 256;
    uint16_t buffer[kChunk];
    const bool bottomUp = r.dstY > r.srcY;
    const bool rightToLeft = r.dstX > r.srcX;
    const int32_t chunks = (r.width + kChunk - 1) / kChunk;
    for (int32_t k = 0; k < r.height; ++k) {
        int32_t v = bottomUp ? r.height - 1 - k : k;
        uint16_t* dstRow = dst + static_cast<size_t>(r.dstY + v) * dstPitch + r.dstX;
        const uint16_t* srcRow = src + static_cast<size_t>(r.srcY + v) * srcPitch + r.srcX;
        for (int32_t c = 0; c < chunks; ++c) {
            int32_t chunk = rightToLeft ? chunks - 1 - c : c;
            int32_t u = chunk * kChunk;
            int32_t n = std::min(kChunk, r.width - u);
            std::memcpy(buffer, srcRow + u, static_cast<size_t>(n) * 2);
            op(dstRow + u, dstPitch, buffer, kChunk, n, 1, v, u);
        }
    }
}

// The resource type as a narrow ASCII string; false when it does not fit or is not ASCII.
bool NarrowType(const char16_t* type, char* out, size_t size) {
    size_t i = 0;
    for (; type[i] != 0; ++i) {
        if (i + 1 >= size || type[i] > 0x7F) {
            return false;
        }
        out[i] = static_cast<char>(type[i]);
    }
    out[i] = 0;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 4. Creation, decoding, pixels, saving

KitSurface::KitSurface() = default;

KitSurface::~KitSurface() {
    delete[] m_pixels;
}

void KitSurface::Reset(int32_t width, int32_t height) {
    delete[] m_pixels;
    m_pixels = nullptr;
    m_width = 0;
    m_height = 0;
    m_colorKey = 0;
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxSurfacePixels) {
        return;
    }
    m_pixels = new (std::nothrow) uint16_t[static_cast<size_t>(width) * height]();
    if (m_pixels != nullptr) {
        m_width = width;
        m_height = height;
    }
}

KitResult KitSurface::CreateSurface(int32_t resourceNumber, const char16_t* resourceType) {
    Reset(0, 0);
    char type[16];
    if (resourceType == nullptr || !NarrowType(resourceType, type, sizeof type)) {
        return kKitFail;
    }
    const EmbeddedResource* resource = FindEmbeddedResource(resourceNumber, type);
    if (resource == nullptr) {
        return kKitFail;
    }
    return CreateFromMemory(resource->data, resource->size);
}

KitResult KitSurface::CreateSurface(uint32_t flags, int32_t width, int32_t height) {
    (void)flags;  // every surface here is an ordinary off-screen one
    if (width < 0 || height < 0 || int64_t{width} * height > kMaxSurfacePixels) {
        Reset(0, 0);
        return kKitFail;
    }
    Reset(width, height);
    if (width > 0 && height > 0 && m_pixels == nullptr) {
        return kKitFail;  // out of memory
    }
    return kKitOk;
}

namespace {
// SDL keeps per-thread state (its error text) for every thread that calls it, and frees it by
// itself only for threads it made. Pictures are decoded on the frame loop's thread, a plain
// std::thread: free that state when the thread ends, or every run would leak it.
struct SdlThreadStateReleaser {
    ~SdlThreadStateReleaser() { SDL_TLSCleanup(); }
};
void ReleaseSdlThreadStateAtThreadExit() {
    thread_local SdlThreadStateReleaser releaser;
    (void)releaser;
}
}  // namespace

KitResult KitSurface::CreateFromMemory(const uint8_t* bytes, size_t size) {
    ReleaseSdlThreadStateAtThreadExit();
    Reset(0, 0);
    if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) {
        return kKitFail;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (stream == nullptr) {
        return kKitFail;
    }
    SDL_Surface* image = IMG_Load_RW(stream, 1);
    if (image == nullptr) {
        return kKitFail;
    }
    // Palette pictures (GIF, 8-bit bitmaps) are read through their palette directly; the rest
    // is converted to RGB24 first. Either way a transparent index keeps its palette colour, so
    // that the colour key taken from a pixel matches.
    SDL_Surface* rgb = nullptr;
    const bool indexed = image->format->format == SDL_PIXELFORMAT_INDEX8 && image->format->palette != nullptr;
    if (!indexed) {
        rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB24, 0);
        if (rgb == nullptr) {
            SDL_FreeSurface(image);
            return kKitFail;
        }
    }
    SDL_Surface* from = indexed ? image : rgb;
    Reset(from->w, from->h);
    KitResult result = kKitFail;
    if (m_pixels != nullptr && SDL_LockSurface(from) == 0) {
        const SDL_Palette* palette = from->format->palette;
        for (int32_t y = 0; y < m_height; ++y) {
            const uint8_t* row =
                static_cast<const uint8_t*>(from->pixels) + static_cast<size_t>(y) * from->pitch;
            uint16_t* out = m_pixels + static_cast<size_t>(y) * m_width;
            for (int32_t x = 0; x < m_width; ++x) {
                uint8_t r, g, b;
                if (indexed) {
                    uint8_t index = row[x];
                    SDL_Color c = index < palette->ncolors ? palette->colors[index] : SDL_Color{0, 0, 0, 255};
                    r = c.r, g = c.g, b = c.b;
                } else {
                    r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                }
                out[x] = KitColorTo565(KitColor{r} | (KitColor{g} << 8) | (KitColor{b} << 16));
            }
        }
        SDL_UnlockSurface(from);
        result = kKitOk;
    }
    if (result != kKitOk) {
        Reset(0, 0);
    }
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(image);
    return result;
}

KitResult KitSurface::GetPixel(int32_t x, int32_t y, KitColor* colour) const {
    if (colour == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return kKitFail;
    }
    *colour = Kit565ToColor(m_pixels[static_cast<size_t>(y) * m_width + x]);
    return kKitOk;
}

KitResult KitSurface::SetColorKey(KitColor colour) {
    m_colorKey = KitColorTo565(colour);
    return kKitOk;
}

bool KitSurface::SavePng(const char* path) const {
    if (path == nullptr || m_pixels == nullptr) {
        return false;
    }
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, m_width, m_height, 24, SDL_PIXELFORMAT_RGB24);
    if (rgb == nullptr) {
        return false;
    }
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch;
        const uint16_t* in = m_pixels + static_cast<size_t>(y) * m_width;
        for (int32_t x = 0; x < m_width; ++x) {
            KitColor c = Kit565ToColor(in[x]);
            row[3 * x] = static_cast<uint8_t>(c);
            row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    bool saved = IMG_SavePNG(rgb, path) == 0;
    SDL_FreeSurface(rgb);
    return saved;
}

// ---------------------------------------------------------------------------------------------
// 5. Blits, fills and outlines

KitResult KitSurface::BltFast(int32_t x, int32_t y, KitSurface* src, const KitRect* srcRect, uint32_t flags,
                              const KitBltFx* fx) {
    if (src == nullptr || ((flags & kKitBltOpacity) != 0 && fx == nullptr)) {
        return kKitFail;
    }
    const uint32_t opacity = (flags & kKitBltOpacity) != 0 ? fx->opacity : 255;
    const bool keyed = (flags & kKitBltColorKey) != 0;
    const KitRect whole{0, 0, src->m_width, src->m_height};
    BlitRegion r;
    if (opacity == 0 || !ClipBlit({x, y, m_width, m_height, srcRect ? *srcRect : whole, src->m_width,
                                   src->m_height, nullptr, 0, 0},
                                  &r)) {
        return kKitOk;
    }
    const uint16_t key = src->m_colorKey;
    const bool same = src == this;
    using Row = uint16_t*;
    using SrcRow = const uint16_t*;
    if (opacity == 255 && !keyed && same) {
        // memmove per row, in an order that survives overlap.
        const bool bottomUp = r.dstY > r.srcY;
        for (int32_t k = 0; k < r.height; ++k) {
            int32_t v = bottomUp ? r.height - 1 - k : k;
            std::memmove(m_pixels + static_cast<size_t>(r.dstY + v) * m_width + r.dstX,
                         m_pixels + static_cast<size_t>(r.srcY + v) * m_width + r.srcX,
                         static_cast<size_t>(r.width) * 2);
        }
    } else if (opacity == 255 && !keyed) {
        ForEachPiece(m_pixels, m_width, src->m_pixels, src->m_width, r, false,
                     [](Row d, int32_t dp, SrcRow s, int32_t sp, int32_t w, int32_t h, int32_t, int32_t) {
                         CopyRect(d, dp, s, sp, w, h);
                     });
    } else if (opacity == 255) {
        ForEachPiece(m_pixels, m_width, src->m_pixels, src->m_width, r, same,
                     [key](Row d, int32_t dp, SrcRow s, int32_t sp, int32_t w, int32_t h, int32_t, int32_t) {
                         KeyRect(d, dp, s, sp, w, h, key);
                     });
    } else if (keyed) {
        ForEachPiece(m_pixels, m_width, src->m_pixels, src->m_width, r, same,
                     [key, opacity](Row d, int32_t dp, SrcRow s, int32_t sp, int32_t w, int32_t h, int32_t,
                                    int32_t) { KeyBlendRect(d, dp, s, sp, w, h, key, opacity); });
    } else {
        ForEachPiece(m_pixels, m_width, src->m_pixels, src->m_width, r, same,
                     [opacity](Row d, int32_t dp, SrcRow s, int32_t sp, int32_t w, int32_t h, int32_t,
                               int32_t) { BlendRect(d, dp, s, sp, w, h, opacity); });
    }
    return kKitOk;
}

KitResult KitSurface::AlphaBltFast(int32_t x, int32_t y, KitSurface* src, const KitRect* srcRect,
                                   KitSurface* alpha, const KitRect* alphaRect, uint32_t flags,
                                   const KitBltFx* fx) {
    (void)flags;  // the mask alone decides each pixel's opacity
    (void)fx;
    if (src == nullptr || alpha == nullptr) {
        return kKitFail;
    }
    const KitRect wholeSrc{0, 0, src->m_width, src->m_height};
    const KitRect wholeMask{0, 0, alpha->m_width, alpha->m_height};
    const KitRect mask = alphaRect ? *alphaRect : wholeMask;
    BlitRegion r;
    if (!ClipBlit({x, y, m_width, m_height, srcRect ? *srcRect : wholeSrc, src->m_width, src->m_height, &mask,
                   alpha->m_width, alpha->m_height},
                  &r)) {
        return kKitOk;
    }
    const uint16_t* maskPixels = alpha->m_pixels;
    const int32_t maskPitch = alpha->m_width;
    ForEachPiece(m_pixels, m_width, src->m_pixels, src->m_width, r, src == this,
                 [&](uint16_t* d, int32_t dp, const uint16_t* s, int32_t sp, int32_t w, int32_t h, int32_t v,
                     int32_t u) {
                     const uint16_t* m =
                         maskPixels + static_cast<size_t>(r.maskY + v) * maskPitch + r.maskX + u;
                     MaskRect(d, dp, s, sp, m, maskPitch, w, h);
                 });
    return kKitOk;
}

KitResult KitSurface::FillRect(const KitRect* rect, KitColor colour, uint32_t flags, const KitBltFx* fx) {
    if ((flags & kKitFillOpacity) != 0 && fx == nullptr) {
        return kKitFail;
    }
    const uint32_t opacity = (flags & kKitFillOpacity) != 0 ? fx->opacity : 255;
    KitRect r;
    if (opacity == 0 || !ClipRect(rect ? *rect : KitRect{0, 0, m_width, m_height}, m_width, m_height, &r)) {
        return kKitOk;
    }
    const uint16_t pixel = KitColorTo565(colour);
    const int32_t n = r.right - r.left;
    uint16_t* first = m_pixels + static_cast<size_t>(r.top) * m_width + r.left;
    if (opacity == 255) {
        for (int32_t y = r.top; y < r.bottom; ++y, first += m_width) {
            std::fill_n(first, n, pixel);
        }
    } else {
        FillBlendRect(first, m_width, n, r.bottom - r.top, pixel, opacity);
    }
    return kKitOk;
}

KitResult KitSurface::DrawRect(const KitRect* rect, KitColor colour, uint32_t flags, const KitBltFx* fx) {
    if ((flags & kKitFillOpacity) != 0 && fx == nullptr) {
        return kKitFail;
    }
    const KitRect r = rect ? *rect : KitRect{0, 0, m_width, m_height};
    if (r.right <= r.left || r.bottom <= r.top) {
        return kKitOk;
    }
    // Four pieces that never share a pixel, so a translucent outline blends each pixel once.
    const KitRect top{r.left, r.top, r.right, r.top + 1};
    FillRect(&top, colour, flags, fx);
    if (r.bottom - 1 > r.top) {
        const KitRect bottom{r.left, r.bottom - 1, r.right, r.bottom};
        FillRect(&bottom, colour, flags, fx);
    }
    if (r.bottom - 2 > r.top) {
        const KitRect left{r.left, r.top + 1, r.left + 1, r.bottom - 1};
        FillRect(&left, colour, flags, fx);
        if (r.right - 1 > r.left) {
            const KitRect right{r.right - 1, r.top + 1, r.right, r.bottom - 1};
            FillRect(&right, colour, flags, fx);
        }
    }
    return kKitOk;
}

// ---------------------------------------------------------------------------------------------
// 6. Text

KitResult KitSurface::DrawTextW(int32_t x, int32_t y, const char16_t* text, KitBitmapFont* font,
                                uint32_t flags, const KitBltFx* fx, int32_t* width) {
    (void)fx;  // glyph pixels are drawn as they are
    if (text == nullptr || font == nullptr) {
        return kKitFail;
    }
    int64_t total = 0;
    for (const char16_t* p = text; *p != 0; ++p) {
        total += font->CharWidth(*p);
    }
    if (width != nullptr) {
        *width = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    }
    if (!font->HasGlyphs()) {
        return kKitFail;
    }
    if ((flags & kKitTextDraw) == 0) {
        return kKitOk;
    }
    const uint16_t key = font->m_colorKey;
    const bool same = font == this;
    int64_t pen = x;
    for (const char16_t* p = text; *p != 0 && pen < m_width; ++p) {
        const int32_t index = KitBitmapFont::GlyphIndex(*p);
        const int32_t advance = font->CharWidth(*p);
        if (pen + advance > 0) {
            // Strip row r lands on y + r; row 0, the marker row, is left out, and so are the
            // cell's blank rows (unless the key has changed since they were found).
            const int32_t left = font->GlyphLeft(index);
            const bool inkKnown = font->InkKey() == key;
            const int32_t top = inkKnown ? font->GlyphInkTop(index) : 1;
            const int32_t bottom = inkKnown ? font->GlyphInkBottom(index) : font->m_height;
            const KitRect cell{left, top, left + advance, bottom};
            BlitRegion r;
            if (ClipBlit({pen, int64_t{y} + top, m_width, m_height, cell, font->m_width, font->m_height,
                          nullptr, 0, 0},
                         &r)) {
                ForEachPiece(m_pixels, m_width, font->m_pixels, font->m_width, r, same,
                             [key](uint16_t* d, int32_t dp, const uint16_t* s, int32_t sp, int32_t w,
                                   int32_t h, int32_t, int32_t) { KeyRect(d, dp, s, sp, w, h, key); });
            }
        }
        pen += advance;
    }
    return kKitOk;
}

KitResult KitSurface::DrawTextW(int32_t x, int32_t y, const char16_t* text, KitColor colour, uint32_t flags,
                                const KitBltFx* fx, int32_t* width) {
    (void)fx;  // the built-in font draws solid
    if (text == nullptr) {
        return kKitFail;
    }
    if (width != nullptr) {
        *width = BuiltinFont::TextWidth(text);
    }
    if ((flags & kKitTextDraw) == 0) {
        return kKitOk;
    }
    const uint16_t pixel = KitColorTo565(colour);
    const int64_t rowFirst = std::max<int64_t>(0, -int64_t{y});
    const int64_t rowEnd = std::min<int64_t>(BuiltinFont::kHeight, int64_t{m_height} - y);
    int64_t pen = x;
    for (const char16_t* p = text; *p != 0 && pen < m_width; ++p, pen += BuiltinFont::kAdvance) {
        if (pen + BuiltinFont::kGlyphWidth <= 0) {
            continue;
        }
        const uint8_t* rows = BuiltinFont::GlyphRows(*p);
        const int64_t colFirst = std::max<int64_t>(0, -pen);
        const int64_t colEnd = std::min<int64_t>(BuiltinFont::kGlyphWidth, int64_t{m_width} - pen);
        for (int64_t r = rowFirst; r < rowEnd; ++r) {
            uint16_t* row = m_pixels + static_cast<size_t>(y + r) * m_width;
            for (int64_t c = colFirst; c < colEnd; ++c) {
                if ((rows[r] >> (BuiltinFont::kGlyphWidth - 1 - c)) & 1) {
                    row[pen + c] = pixel;
                }
            }
        }
    }
    return kKitOk;
}
