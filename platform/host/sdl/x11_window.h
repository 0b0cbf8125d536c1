// The X side of the SDL host's windows: the X display and window behind an SDL window, atoms
// and window properties. Shared by the host's windows (sdl_host.cpp) and its input
// (sdl_input.cpp). Includes Xlib, whose None the includer undefines after its own includes.
#pragma once

#include <X11/Xlib.h>

#include <vector>

struct SDL_Window;

namespace pm::host {

// The X display and window behind an SDL window; false when it has none (not on X).
bool x_window_of(SDL_Window* window, Display*& display, ::Window& x_window);
Atom atom(Display* display, const char* name);
// A property of 32-bit items (atoms, windows, cardinals) of an X window; empty when it is not set.
std::vector<unsigned long> long_property(Display* display, ::Window window, const char* name, Atom type);

}  // namespace pm::host
