// SurfacePresenter: the presenter over SDL's window surface, with no renderer and no GL. Each
// changed row of the RGB565 frame is converted through a 65,536-entry colour table into the
// surface's format, widened by the scale and copied down `scale` times; only the bands of
// changed rows are sent to the window (SDL_UpdateWindowSurfaceRects). A whole-window present
// paints the black bars too. Works on surfaces of 2 or 4 bytes a pixel.
#pragma once

#include <memory>

#include "platform/Presenter.h"

struct SDL_Surface;
struct SDL_Rect;

class SurfacePresenter final : public Presenter {
public:
    // Makes sure the window surface can be had and builds the colour table; null when the window
    // has no surface of a format this presenter writes (the reason is on standard error).
    static std::unique_ptr<SurfacePresenter> Create(SDL_Window* window);
    ~SurfacePresenter() override;
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;

    const char* Name() const override { return "surface"; }
    bool OutputSize(int32_t* width, int32_t* height) const override;
    bool Present(const uint16_t* frame, const WindowPresenter::ChangedRows& rows,
                 const DisplayMapping& mapping, PaintScope scope) override;

private:
    // Bands of changed rows sent in one present at most; more are sent as one band.
    static constexpr int32_t kMaxBands = 32;

    explicit SurfacePresenter(SDL_Window* window);
    // The window's current surface, with the colour table made for its format; null on failure.
    SDL_Surface* CurrentSurface();
    // Writes frame row `y` (or black, without a frame) into the surface at the mapping.
    void WriteRow(SDL_Surface* surface, const uint16_t* frame, int32_t y,
                  const DisplayMapping& mapping) const;

    SDL_Window* m_window = nullptr;
    uint32_t m_tableFormat = 0;                 // the surface format m_colours was made for
    std::unique_ptr<uint32_t[]> m_colours;      // RGB565 value -> surface pixel
    std::unique_ptr<SDL_Rect[]> m_bands;        // kMaxBands rectangles, reused by every present
    int32_t m_lastWidth = 0, m_lastHeight = 0;  // the surface size of the last present
};
