// Presenter: choosing the backend that shows the frame.
//
// Why the choice is made before any GL exists: a GL driver, once loaded, keeps its thread pool
// for the life of the process (llvmpipe: one thread a core) even after its renderer is
// destroyed. So on X11 the X server is asked first whether it offers direct rendering at all
// (DRI3, DRI2, or NVIDIA's own GLX); without it GL can only be software and no renderer is
// made. Where direct rendering is offered, the renderer is made and asked what it is, and a
// software one still gives way to the window surface.
#include "platform/Presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "platform/RendererPresenter.h"
#include "platform/SurfacePresenter.h"

namespace {

enum class GlGuess { kUnknown, kSoftwareOnly };

// What can be known of the window's GL without loading a GL driver.
GlGuess GuessGl(SDL_Window* window) {
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced && *forced && std::strcmp(forced, "0") != 0) return GlGuess::kSoftwareOnly;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        Display* display = info.info.x11.display;
        int opcode = 0, event = 0, error = 0;
        for (const char* direct : {"DRI3", "DRI2", "NV-GLX"})
            if (XQueryExtension(display, direct, &opcode, &event, &error)) return GlGuess::kUnknown;
        return GlGuess::kSoftwareOnly;
    }
#else
    (void)window;
#endif
    return GlGuess::kUnknown;
}

std::unique_ptr<Presenter> MakeSurface(SDL_Window* window) {
    return SurfacePresenter::Create(window);
}

std::unique_ptr<Presenter> MakeRenderer(SDL_Window* window) {
    return RendererPresenter::Create(window);
}

}  // namespace

PresenterKind PresenterKindFromEnvironment() {
    const char* text = std::getenv("QUELLORBIT_PRESENTER");
    if (!text || !*text || std::strcmp(text, "auto") == 0) return PresenterKind::kAuto;
    if (std::strcmp(text, "surface") == 0) return PresenterKind::kSurface;
    if (std::strcmp(text, "renderer") == 0) return PresenterKind::kRenderer;
    LogMessage(LogLevel::kWarning, "QUELLORBIT_PRESENTER '%s' is not surface, renderer or auto; using auto",
               QuoteForLog(text).c_str());
    return PresenterKind::kAuto;
}

namespace {

// The backend of `kind`, or the other one when it cannot start.
std::unique_ptr<Presenter> ChoosePresenter(SDL_Window* window, PresenterKind kind) {
    std::unique_ptr<Presenter> presenter;
    switch (kind) {
        case PresenterKind::kSurface:
            presenter = MakeSurface(window);
            return presenter ? std::move(presenter) : MakeRenderer(window);
        case PresenterKind::kRenderer:
            presenter = MakeRenderer(window);
            return presenter ? std::move(presenter) : MakeSurface(window);
        case PresenterKind::kAuto:
            break;
    }
    if (GuessGl(window) == GlGuess::kSoftwareOnly) {
        presenter = MakeSurface(window);
        return presenter ? std::move(presenter) : MakeRenderer(window);
    }
    std::unique_ptr<RendererPresenter> renderer = RendererPresenter::Create(window);
    if (renderer && !renderer->IsSoftware()) return renderer;
    // A software renderer rasterises the whole window on the CPU for every present; the window
    // surface sends only the changed rows.
    renderer.reset();
    presenter = MakeSurface(window);
    return presenter ? std::move(presenter) : MakeRenderer(window);
}

}  // namespace

std::unique_ptr<Presenter> CreatePresenter(SDL_Window* window, PresenterKind kind) {
    std::unique_ptr<Presenter> presenter = ChoosePresenter(window, kind);
    if (!presenter)
        LogMessage(LogLevel::kError, "no way to show the picture in the window: %s", SDL_GetError());
    return presenter;
}
