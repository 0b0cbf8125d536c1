// The X side of the SDL host's windows; see x11_window.h.
#include "host/sdl/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace pm::host {

bool x_window_of(SDL_Window* window, Display*& display, ::Window& x_window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling info, so it must be set before the
    // query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

// With False the server creates a name it does not know yet, so the result is not None for a new
// name.
Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

std::vector<unsigned long> long_property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length counts 32-bit units: at most 1024 items (4096 bytes) are read, and a longer
    // property is cut there.
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) != Success)
        return items;
    if (data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);  // format 32 items are longs
        items.assign(values, values + count);
    }
    // Xlib owns this buffer's allocation, so it is freed even when the format was not 32.
    if (data) XFree(data);
    return items;
}

}  // namespace pm::host
