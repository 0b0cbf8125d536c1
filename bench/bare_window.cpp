// The yardstick for start-up: the least an SDL2 program can do to put a picture on the screen.
//
// One window, by default of the size of TAMSEL12's dialog (BARE_WINDOW_SIZE=WIDTHxHEIGHT
// gives another, so that each program is set against a window with as many pixels as its own),
// its surface a plain software framebuffer (framebuffer acceleration off, as our host runs),
// filled with the dialog face colour and presented. It reports its first frame the way our SDL host does
// (TAMSEL_FIRST_FRAME_FD, TAMSEL_EXIT_AFTER_FIRST_FRAME), so the start-up launcher times both alike.
#include <SDL.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 400;  // TAMSEL12's dialog on a display of scale 1, frame included
constexpr int kHeight = 183;

// BARE_WINDOW_SIZE, or TAMSEL12's size when it is unset or not "WIDTHxHEIGHT".
void window_size(int& width, int& height) {
    width = kWidth, height = kHeight;
    const char* text = std::getenv("BARE_WINDOW_SIZE");
    int w = 0, h = 0;
    if (text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192) {
        width = w, height = h;
    }
}

void report_first_frame() {
    const char* fd_text = std::getenv("TAMSEL_FIRST_FRAME_FD");
    if (!fd_text || !*fd_text) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    int length = std::snprintf(line, sizeof line, "%lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    [[maybe_unused]] ssize_t written = write(std::atoi(fd_text), line, size_t(length));
    const char* exit_after = std::getenv("TAMSEL_EXIT_AFTER_FIRST_FRAME");
    if (exit_after && std::strcmp(exit_after, "1") == 0) _exit(0);
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    int width, height;
    window_size(width, height);
    SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xCC, 0xCC, 0xCC));
    SDL_UpdateWindowSurface(window);
    report_first_frame();
    SDL_Delay(500);  // run without the launcher: the window stays long enough to be seen
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
