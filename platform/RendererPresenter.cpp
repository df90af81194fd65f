// RendererPresenter: the presenter over an SDL renderer and a streaming texture.
#include "platform/RendererPresenter.h"

#include <SDL.h>

#include <cstring>

#include "base/Log.h"
#include "platform/WindowPresenter.h"

namespace {

using WindowPresenter::kFrameHeight;
using WindowPresenter::kFrameWidth;

// The GL_RENDERER string of the renderer's context, or null when it is not a GL renderer.
const char* GlRendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    // Only the first six characters are compared, so "opengl", "opengles" and "opengles2" all
    // count as GL.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return nullptr;
    using GetStringFn = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    // The renderer's context is current on this thread once the renderer exists.
    return getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
}

}  // namespace

std::unique_ptr<RendererPresenter> RendererPresenter::Create(SDL_Window* window) {
    // Must come before SDL_CreateTexture: SDL reads this hint when a texture is created, not when
    // it is drawn.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest-neighbour: sharp pixels
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    // A null renderer gives a null texture, so both failures end in the one branch below.
    SDL_Texture* texture = renderer
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565,
                                                   SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight)
                               : nullptr;
    if (!texture) {
        // Logged before the clean-up, since further SDL calls may replace the error text.
        LogMessage(LogLevel::kWarning, "no renderer for the window: %s", SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::unique_ptr<RendererPresenter>(new RendererPresenter(renderer, texture));
}

RendererPresenter::~RendererPresenter() {
    // The texture goes first: destroying the renderer frees its textures too, which would leave
    // m_texture dangling.
    SDL_DestroyTexture(m_texture);
    SDL_DestroyRenderer(m_renderer);
}

bool RendererPresenter::IsSoftware() const {
    SDL_RendererInfo info;
    // A renderer that cannot be queried counts as software.
    if (SDL_GetRendererInfo(m_renderer, &info) != 0) return true;
    if (!(info.flags & SDL_RENDERER_ACCELERATED) || (info.flags & SDL_RENDERER_SOFTWARE)) return true;
    const char* gl = GlRendererName(m_renderer);
    if (!gl) return false;
    // Searched as substrings, because the GL string usually carries more than the driver's name,
    // such as a version.
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(gl, soft)) return true;
    return false;
}

bool RendererPresenter::OutputSize(int32_t* width, int32_t* height) const {
    int w = 0, h = 0;
    // On failure the caller's width and height stay untouched.
    if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool RendererPresenter::Present(const uint16_t* frame, const WindowPresenter::ChangedRows& rows,
                                const DisplayMapping& mapping, PaintScope scope) {
    (void)scope;  // a renderer redraws the whole window on every present anyway
    if (frame && rows.count > 0) {
        // One band from the first changed row to the last: the texture keeps the rest.
        int32_t first = 0, last = kFrameHeight - 1;
        while (first < last && !rows.changed[first]) ++first;
        while (last > first && !rows.changed[last]) --last;
        // With rows 10 and 20 changed, the band starts at row 10 and is 11 rows high. The
        // unchanged rows between are uploaded as well, so `frame` must hold the full picture.
        const SDL_Rect band{0, first, kFrameWidth, last - first + 1};
        // The source offset counts pixels (row 10 starts at 10 * 240 = 2400), while the pitch is
        // in bytes (240 * 2 = 480).
        SDL_UpdateTexture(m_texture, &band, frame + first * kFrameWidth,
                          kFrameWidth * static_cast<int>(sizeof(uint16_t)));
    }
    // Clearing the whole target paints the bars around the picture, and leaves a black window when
    // `frame` is null.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (frame) {
        const SDL_Rect dst{mapping.offsetX, mapping.offsetY, kFrameWidth * mapping.scale,
                           kFrameHeight * mapping.scale};
        // Runs even when no row changed, since SDL does not keep the back buffer's contents after
        // a present.
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &dst);
    }
    SDL_RenderPresent(m_renderer);
    return true;
}
