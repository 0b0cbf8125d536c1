// Finding the system's sans-serif face ahead of time.
//
// Asking fontconfig for a face first loads its whole configuration, which takes longer than
// anything else a program does before its first window appears. The window system starts that
// lookup in a helper process as soon as a program connects, so it runs while the display is
// being opened; Font::open_system then takes the face found. The lookup runs once per process,
// with the same configuration and environment, so it finds the face it always found.
#pragma once

namespace pm::gfx {

// Starts looking up the system font in the background, unless TAMSEL_FONT names one, a lookup
// has already begun, or the process has more than one thread (then the lookup happens when the
// font is first needed). Safe to call from any thread, any number of times.
void start_system_font_lookup();

}  // namespace pm::gfx
