// RendererPresenter: the presenter over an SDL renderer and a 240 x 320 RGB565 streaming
// texture; the changed rows are uploaded, then the texture is drawn at the integer scale between
// black bars and presented. The backend for a GPU: under a software GL every present costs a
// full-window rasterisation on the CPU, and the GL driver keeps a pool of threads.
#pragma once

#include <memory>

#include "platform/Presenter.h"

struct SDL_Renderer;
struct SDL_Texture;

class RendererPresenter final : public Presenter {
public:
    // Creates the renderer and its texture; null when either fails (the reason is on standard
    // error).
    static std::unique_ptr<RendererPresenter> Create(SDL_Window* window);
    ~RendererPresenter() override;
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    const char* Name() const override { return "renderer"; }
    bool OutputSize(int32_t* width, int32_t* height) const override;
    bool Present(const uint16_t* frame, const WindowPresenter::ChangedRows& rows,
                 const DisplayMapping& mapping, PaintScope scope) override;

    // Whether the renderer draws on the CPU: SDL's software renderer, or GL through llvmpipe,
    // softpipe or swrast.
    bool IsSoftware() const;

private:
    RendererPresenter(SDL_Renderer* renderer, SDL_Texture* texture)
        : m_renderer(renderer), m_texture(texture) {}

    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
};
