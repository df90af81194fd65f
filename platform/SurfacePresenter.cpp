// SurfacePresenter: the presenter over SDL's window surface, scaled on the CPU.
#include "platform/SurfacePresenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "platform/WindowPresenter.h"

namespace {

using WindowPresenter::kFrameHeight;
using WindowPresenter::kFrameWidth;

// Writes `count` pixels of `value` (the low `Bytes` bytes) from `target` on.
template <typename Pixel>
Pixel* Repeat(Pixel* target, Pixel value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) *target++ = value;
    return target;
}

}  // namespace

SurfacePresenter::SurfacePresenter(SDL_Window* window)
    : m_window(window), m_colours(new uint32_t[65536]), m_bands(new SDL_Rect[kMaxBands]) {}

SurfacePresenter::~SurfacePresenter() = default;

std::unique_ptr<SurfacePresenter> SurfacePresenter::Create(SDL_Window* window) {
    // Left to itself SDL backs a window surface on X11 with a GL texture, which would bring the
    // software GL's threads back; a plain shared-memory image is what is wanted here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::unique_ptr<SurfacePresenter> presenter(new SurfacePresenter(window));
    if (!presenter->CurrentSurface()) {
        LogMessage(LogLevel::kWarning, "no surface for the window: %s", SDL_GetError());
        return nullptr;
    }
    return presenter;
}

SDL_Surface* SurfacePresenter::CurrentSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) return nullptr;
    const int bytes = surface->format->BytesPerPixel;
    if (bytes != 2 && bytes != 4) {
        SDL_SetError("the window surface's format %s is not one this presenter writes",
                     SDL_GetPixelFormatName(surface->format->format));
        return nullptr;
    }
    if (m_tableFormat != surface->format->format) {
        // Every RGB565 value once, widened the way the kit's own conversion widens it.
        for (uint32_t c = 0; c < 65536; ++c) {
            const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
            m_colours[c] =
                SDL_MapRGB(surface->format, static_cast<Uint8>((r << 3) | (r >> 2)),
                           static_cast<Uint8>((g << 2) | (g >> 4)), static_cast<Uint8>((b << 3) | (b >> 2)));
        }
        m_tableFormat = surface->format->format;
    }
    return surface;
}

bool SurfacePresenter::OutputSize(int32_t* width, int32_t* height) const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(m_window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

void SurfacePresenter::WriteRow(SDL_Surface* surface, const uint16_t* frame, int32_t y,
                                const DisplayMapping& mapping) const {
    const int32_t scale = mapping.scale;
    uint8_t* first = static_cast<uint8_t*>(surface->pixels) +
                     static_cast<ptrdiff_t>(mapping.offsetY + y * scale) * surface->pitch +
                     static_cast<ptrdiff_t>(mapping.offsetX) * surface->format->BytesPerPixel;
    const uint16_t* source = frame ? frame + y * kFrameWidth : nullptr;
    if (surface->format->BytesPerPixel == 4) {
        auto* target = reinterpret_cast<uint32_t*>(first);
        for (int32_t x = 0; x < kFrameWidth; ++x)
            target = Repeat(target, source ? m_colours[source[x]] : 0u, scale);
    } else {
        auto* target = reinterpret_cast<uint16_t*>(first);
        for (int32_t x = 0; x < kFrameWidth; ++x)
            target = Repeat(target, static_cast<uint16_t>(source ? m_colours[source[x]] : 0u), scale);
    }
    // The other lines of the row's block are copies of its first line.
    const size_t lineBytes = static_cast<size_t>(kFrameWidth) * scale * surface->format->BytesPerPixel;
    for (int32_t k = 1; k < scale; ++k)
        std::memcpy(first + static_cast<ptrdiff_t>(k) * surface->pitch, first, lineBytes);
}

bool SurfacePresenter::Present(const uint16_t* frame, const WindowPresenter::ChangedRows& rows,
                               const DisplayMapping& mapping, PaintScope scope) {
    SDL_Surface* surface = CurrentSurface();
    if (!surface) return false;
    const int32_t scale = std::max(1, mapping.scale);
    DisplayMapping m = mapping;
    m.scale = scale;
    // A picture that does not fit the surface (a window being resized) waits for its next size.
    if (m.offsetX < 0 || m.offsetY < 0 || m.offsetX + kFrameWidth * scale > surface->w ||
        m.offsetY + kFrameHeight * scale > surface->h)
        return false;
    // A new surface (after a resize) holds nothing yet: it is painted whole.
    const bool whole =
        scope == PaintScope::kWholeWindow || surface->w != m_lastWidth || surface->h != m_lastHeight;
    m_lastWidth = surface->w;
    m_lastHeight = surface->h;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    int32_t bands = 0;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        for (int32_t y = 0; y < kFrameHeight; ++y) WriteRow(surface, frame, y, m);
    } else {
        int32_t firstChanged = -1, lastChanged = -1;
        for (int32_t y = 0; y < kFrameHeight;) {
            if (!rows.changed[y]) {
                ++y;
                continue;
            }
            const int32_t start = y;
            while (y < kFrameHeight && rows.changed[y]) WriteRow(surface, frame, y++, m);
            if (firstChanged < 0) firstChanged = start;
            lastChanged = y;
            if (bands < kMaxBands)
                m_bands[bands] =
                    SDL_Rect{m.offsetX, m.offsetY + start * scale, kFrameWidth * scale, (y - start) * scale};
            ++bands;
        }
        if (bands > kMaxBands) {
            // Too many bands to send one by one: one band over all of them.
            m_bands[0] = SDL_Rect{m.offsetX, m.offsetY + firstChanged * scale, kFrameWidth * scale,
                                  (lastChanged - firstChanged) * scale};
            bands = 1;
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) return SDL_UpdateWindowSurface(m_window) == 0;
    return bands == 0 || SDL_UpdateWindowSurfaceRects(m_window, m_bands.get(), bands) == 0;
}
