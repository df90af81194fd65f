// EmptyWindow: the yardstick of the game's start: an SDL window of the game's size at scale 2
// that shows one plain picture and ends (under FirstPresentExit it ends at that picture).
#include <SDL.h>

int main() {
    // The plain X11 window surface, as the game's surface presenter uses it (no GL behind it).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("empty", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 480, 640, 0);
    if (!window) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 20, 30, 60));
    SDL_UpdateWindowSurface(window);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
