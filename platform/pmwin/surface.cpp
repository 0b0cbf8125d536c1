// Host surfaces: the host window and framebuffer of each shown top-level or popup window.
//
// A window gets its surface when it first becomes a shown top-level or popup window, and keeps
// it while hidden (the host window is only hidden); it goes with the window. Its children
// paint into the same framebuffer (paint.cpp). The host's window takes the window's text as
// its title, in UTF-8, and the program's name as its class.
//
// Nothing the user sees runs ahead of what they hear: a host's DosBeep may return before its
// tone has ended (so that the next one is queued in time), and a window shown, a title set or
// pixels presented then would come before the sound queued ahead of them. So every one of
// them goes to the host from here, after `Host::wait_until_heard`. (DosSleep keeps the same
// rule for pauses: a pause counts from the end of the sound before it.)
#include <algorithm>
#include <cerrno>
#include <memory>

#include "core.h"
#include "host/program_name.h"

namespace pm::win {

std::string utf8_from_cp437(std::string_view text) {
    return gfx::cp437_to_utf8(text);
}

namespace {

void show(const Surface& surface) {
    the_host().wait_until_heard();
    the_host().show_window(surface.host_window, true);
}

}  // namespace

void ensure_surface(Window* window) {
    if (window->surface) {
        show(*window->surface);
        return;
    }
    auto surface = std::make_unique<Surface>();
    surface->pixels.resize(std::max(window->rect.width, 1), std::max(window->rect.height, 1), color::face);
    host::WindowDesc desc;
    desc.x = window->rect.x;
    desc.y = window->rect.y;
    desc.width = std::max(window->rect.width, 1);
    desc.height = std::max(window->rect.height, 1);
    desc.role = window->role == WindowRole::Popup ? host::WindowRole::Popup : host::WindowRole::TopLevel;
    desc.taskbar = window->taskbar;
    desc.title = utf8_from_cp437(window->text);
    desc.app_id = host::program_name();
    surface->host_window = the_host().create_window(desc);
    window->surface = std::move(surface);
    show(*window->surface);
}

void show_title(Window* window) {
    if (!window->surface) return;
    the_host().wait_until_heard();
    the_host().set_title(window->surface->host_window, utf8_from_cp437(window->text));
}

void present_surface(const Surface& surface, const gfx::Rect& area) {
    the_host().wait_until_heard();
    the_host().present(surface.host_window, surface.pixels, area);
}

void release_surface(Window* window) {
    if (!window->surface) return;
    the_host().destroy_window(window->surface->host_window);
    window->surface.reset();
    note_host_window_gone();
}

}  // namespace pm::win
