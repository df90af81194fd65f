// FirstPresentExit: an LD_PRELOAD library that ends the process as soon as its first picture
// has been handed to the display, so that a whole-process timer measures "start to first
// visible picture" of any SDL program (the game, and EmptyWindow beside it).
//
// It wraps SDL's three ways of showing a picture; the real call runs first (SDL's X11 backend
// syncs with the server inside it), then the process ends with status 0 without cleaning up.
#include <dlfcn.h>
#include <unistd.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Rect;

namespace {

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static auto real = Real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    real(window);
    _exit(0);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static auto real = Real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    real(window, rects, count);
    _exit(0);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static auto real = Real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    _exit(0);
}
}
