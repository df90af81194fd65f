// Presenter: shows the 240 x 320 frame in the SDL window, scaled by a whole number,
// nearest-neighbour, centred between black bars. One base class with two backends:
//   - RendererPresenter: an SDL renderer with a streaming texture, for a GPU that draws it;
//   - SurfacePresenter: SDL's window surface, scaled on the CPU, sending only the changed rows;
//     it starts no GL at all, so none of a software GL's threads and per-frame costs.
// CreatePresenter picks one: QUELLORBIT_PRESENTER=surface or =renderer forces a backend;
// otherwise ("auto", or unset) the renderer where GL is hardware accelerated and the window
// surface where it is software (llvmpipe, softpipe, swrast) or absent.
// Window thread only, like every SDL video call.
// Leaves out: rotation, filtering, more than one window.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Window.h"

struct SDL_Window;
namespace WindowPresenter {
struct ChangedRows;
}

enum class PresenterKind { kAuto, kSurface, kRenderer };

// How much of the window a present paints.
enum class PaintScope {
    kChangedRows,  // only the frame's changed rows; the rest of the window still shows what it did
    kWholeWindow,  // the whole window: the picture and the bars (creation, expose, resize)
};

class Presenter {
public:
    virtual ~Presenter() = default;

    // The backend's name: "surface" or "renderer".
    virtual const char* Name() const = 0;
    // The drawable size in device pixels; false when it cannot be known.
    virtual bool OutputSize(int32_t* width, int32_t* height) const = 0;
    // Shows `frame` (null: no frame yet, black) placed by `mapping`; `rows` says which rows changed.
    virtual bool Present(const uint16_t* frame, const WindowPresenter::ChangedRows& rows,
                         const DisplayMapping& mapping, PaintScope scope) = 0;
};

// The backend asked for by QUELLORBIT_PRESENTER (a value other than surface, renderer or auto is
// reported on standard error once and taken as auto).
PresenterKind PresenterKindFromEnvironment();
// Creates the presenter of `kind` for the window (kAuto: chosen as above); when the chosen one
// cannot start, the other is tried. Null when neither starts (the reasons are on standard error).
std::unique_ptr<Presenter> CreatePresenter(SDL_Window* window, PresenterKind kind);
