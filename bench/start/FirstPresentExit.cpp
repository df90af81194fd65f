// FirstPresentExit: an LD_PRELOAD library that ends the process as soon as its first picture
// has been handed to the display, so that a whole-process timer measures "start to first
// visible picture" of any SDL program (the game, and EmptyWindow beside it).
//
// It wraps SDL's three ways of showing a picture; the real call runs first (SDL's X11 backend
// syncs with the server inside it), then the process ends with status 0 without cleaning up.
// PRESENT_EXIT_AFTER=N ends it at the N-th picture instead (what comes after the first frame).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Rect;

namespace {

// Ends the process once the pictures shown reach PRESENT_EXIT_AFTER (1 when unset).
void Shown() {
    static const long wanted = [] {
        const char* text = std::getenv("PRESENT_EXIT_AFTER");
        return text ? std::max(1L, std::strtol(text, nullptr, 10)) : 1L;
    }();
    static std::atomic<long> shown{0};
    if (++shown >= wanted) _exit(0);
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static auto real = Real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = real(window);
    Shown();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static auto real = Real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = real(window, rects, count);
    Shown();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static auto real = Real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    real(renderer);
    Shown();
}
}
