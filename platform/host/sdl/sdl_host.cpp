// The SDL2 host (see sdl_host.h).
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#undef None  // Xlib's, which would shadow Key::None

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/gfx.h"
#include "host/sdl/precise_clock.h"

namespace pm::host {
namespace {

Key key_from_sdl(SDL_Keycode sym, uint32_t& character, uint16_t sdl_mods) {
    character = 0;
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_LALT:
        case SDLK_RALT: return Key::Alt;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return Key::Shift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return Key::Ctrl;
        default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return Key(int(Key::F1) + (sym - SDLK_F1));
    if (sym > 32 && sym < 127) {
        character = uint32_t(sym);
        if ((sdl_mods & KMOD_SHIFT) && character >= 'a' && character <= 'z') character -= 32;
        return Key::Character;
    }
    return Key::None;
}

uint8_t modifiers_from_sdl(uint16_t mods) {
    uint8_t result = 0;
    if (mods & KMOD_SHIFT) result |= ModShift;
    if (mods & KMOD_CTRL) result |= ModCtrl;
    if (mods & KMOD_ALT) result |= ModAlt;
    return result;
}

bool translate_window_event(const SDL_WindowEvent& w, Event& event) {
    event.window = w.windowID;
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: event.type = EventType::CloseRequested; return true;
        case SDL_WINDOWEVENT_MOVED:
            event.type = EventType::Moved;
            event.x = w.data1, event.y = w.data2;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.type = EventType::Resized;
            event.width = w.data1, event.height = w.data2;
            return true;
        case SDL_WINDOWEVENT_EXPOSED: event.type = EventType::Exposed; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = EventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.type = EventType::FocusLost; return true;
        case SDL_WINDOWEVENT_MINIMIZED: event.type = EventType::Minimized; return true;
        case SDL_WINDOWEVENT_MAXIMIZED: event.type = EventType::Maximized; return true;
        case SDL_WINDOWEVENT_RESTORED: event.type = EventType::Restored; return true;
        default: return false;
    }
}

bool translate(const SDL_Event& e, Event& event) {
    event = {};
    event.time_us = uint64_t(e.common.timestamp) * 1000;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
            event.window = e.key.windowID;
            event.key = key_from_sdl(e.key.keysym.sym, event.character, e.key.keysym.mod);
            event.modifiers = modifiers_from_sdl(e.key.keysym.mod);
            return event.key != Key::None;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            event.window = e.button.windowID;
            event.button = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : 3;
            event.clicks = e.button.clicks;
            event.x = e.button.x, event.y = e.button.y;
            event.modifiers = modifiers_from_sdl(SDL_GetModState());
            return true;
        case SDL_MOUSEMOTION:
            event.type = EventType::MouseMove;
            event.window = e.motion.windowID;
            event.x = e.motion.x, event.y = e.motion.y;
            return true;
        case SDL_WINDOWEVENT: return translate_window_event(e.window, event);
        default: return false;
    }
}

// The display went away under us (the X server ended or the connection broke). Xlib's own
// handler would call exit(), whose clean-up then waits for the dead server for ever: say so in
// one line and end at once instead.
constexpr int kDisplayLostStatus = 1;

int on_display_lost(Display*) {
    char line[256];
    const char* display = std::getenv("DISPLAY");
    int length = std::snprintf(line, sizeof line, "%s: the display %s went away; the program ends\n",
                               program_invocation_short_name, display ? display : "");
    if (length > 0) [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line, std::min<size_t>(length, sizeof line - 1));
    _exit(kDisplayLostStatus);
}

// Our 0xAARRGGBB pixels are, byte for byte, what an X server of depth 24 shows as 0x__RRGGBB,
// the format SDL gives such a window: rows are copied as they stand, which is several times
// quicker than SDL's general conversion (that one blends nothing here either). Other formats
// are converted.
void copy_pixels(const gfx::Framebuffer& pixels, const gfx::Rect& area, SDL_Surface& surface) {
    const Uint32 format = surface.format->format;
    const gfx::Color* from = pixels.data() + size_t(area.y) * pixels.width() + area.x;
    uint8_t* to = static_cast<uint8_t*>(surface.pixels) + size_t(area.y) * surface.pitch +
                  size_t(area.x) * surface.format->BytesPerPixel;
    if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_ConvertPixels(area.width, area.height, SDL_PIXELFORMAT_ARGB8888, from, pixels.width() * 4, format,
                          to, surface.pitch);
        return;
    }
    const size_t row_bytes = size_t(area.width) * sizeof(gfx::Color);
    for (int row = 0; row < area.height; ++row)
        std::memcpy(to + size_t(row) * surface.pitch, from + size_t(row) * pixels.width(), row_bytes);
}

// The descriptor named by TAMSEL_FIRST_FRAME_FD, or -1 when it is unset or not a number.
int first_frame_fd_from_environment() {
    const char* text = std::getenv("TAMSEL_FIRST_FRAME_FD");
    if (!text || !*text) return -1;
    char* end = nullptr;
    long fd = std::strtol(text, &end, 10);
    return *end == '\0' && fd >= 0 && fd <= 1'000'000 ? int(fd) : -1;
}

// Starts SDL's video. SDL opens an X input method, which reads the locale's compose table
// (thousands of lines: most of the processor time that opening the display takes). Our
// characters come from key symbols and the programs have no text entry, so the method gets an
// empty table, for the time of opening only; a table the user names is not read either.
bool init_video_without_compose_table() {
    const char* before = std::getenv("XCOMPOSEFILE");
    std::string saved = before ? before : "";
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (before) {
        setenv("XCOMPOSEFILE", saved.c_str(), 1);
    } else {
        unsetenv("XCOMPOSEFILE");
    }
    return opened;
}

}  // namespace

SdlHost::~SdlHost() { close(); }

bool SdlHost::open(std::string& error) {
    if (video_open_) return true;
    // Our wait watches the X connection: take X11 (XWayland on a Wayland desktop), and say
    // plainly when there is no display rather than fall back to a driver nobody sees.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "cannot open a window: no display (DISPLAY is not set)";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A popup menu must not take the keyboard: the focus change would make SDL replay the
    // held Alt key as a new press, and a lone Alt ends menu mode.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!init_video_without_compose_table()) {
        error = std::string("cannot open the display ") + display + " (" + SDL_GetError() + ")";
        return false;
    }
    XSetIOErrorHandler(on_display_lost);
    video_open_ = true;
    first_frame_fd_ = first_frame_fd_from_environment();
    return true;
}

void SdlHost::close() {
    if (!video_open_) return;
    for (auto& [id, window] : windows_) SDL_DestroyWindow(window);
    windows_.clear();
    roles_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_open_ = false;
    x_fd_ = -1;
}

void SdlHost::desktop_size(int& width, int& height) {
    SDL_Rect bounds{0, 0, 1024, 768};
    if (video_open_) SDL_GetDisplayBounds(0, &bounds);
    width = bounds.w, height = bounds.h;
}

// The desktop's scale, as desktops publish it for every X client: the Xft.dpi resource over
// the 96 dots per inch of a scale of 1, to the nearest quarter. 1 when it is not set.
double SdlHost::scale_factor() {
    const char* name = std::getenv("DISPLAY");
    Display* display = name ? XOpenDisplay(name) : nullptr;
    if (!display) return 1.0;
    double scale = 1.0;
    if (const char* resources = XResourceManagerString(display)) {
        const char* entry = std::strstr(resources, "Xft.dpi:");
        double dpi = entry ? std::strtod(entry + 8, nullptr) : 0;
        if (dpi >= 48 && dpi <= 768) scale = std::round(dpi / 96 * 4) / 4;
    }
    XCloseDisplay(display);
    return scale;
}

SDL_Window* SdlHost::find(HostWindowId id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

HostWindowId SdlHost::create_window(const WindowDesc& desc) {
    if (!video_open_) return kNoHostWindow;
    if (!desc.app_id.empty()) SDL_SetHint("SDL_VIDEO_X11_WMCLASS", desc.app_id.c_str());
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (desc.role == WindowRole::Popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    if (desc.taskbar == TaskbarEntry::Hidden) flags |= SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* window = SDL_CreateWindow(desc.title.c_str(), desc.x, desc.y, std::max(desc.width, 1),
                                          std::max(desc.height, 1), flags);
    if (!window) return kNoHostWindow;
    HostWindowId id = SDL_GetWindowID(window);
    windows_[id] = window;
    roles_[id] = desc.role;
    if (desc.role == WindowRole::TopLevel) last_top_level_ = id;
    return id;
}

// A popup menu takes the keyboard focus when it is shown; once it goes, the focus must go back
// to the window it belongs to, or, with no window manager to restore it, keys go nowhere.
void SdlHost::return_focus_from_popup(HostWindowId id) {
    if (roles_[id] != WindowRole::Popup) return;
    if (SDL_Window* top = find(last_top_level_)) SDL_SetWindowInputFocus(top);
}

void SdlHost::destroy_window(HostWindowId id) {
    if (SDL_Window* window = find(id)) {
        SDL_DestroyWindow(window);
        windows_.erase(id);
        presented_surfaces_.erase(id);
        return_focus_from_popup(id);
        roles_.erase(id);
        if (last_top_level_ == id) last_top_level_ = kNoHostWindow;
    }
}

void SdlHost::show_window(HostWindowId id, bool visible) {
    SDL_Window* window = find(id);
    if (!window) return;
    if (visible) {
        SDL_ShowWindow(window);
    } else {
        SDL_HideWindow(window);
        return_focus_from_popup(id);
    }
}

void SdlHost::set_title(HostWindowId id, const std::string& title) {
    tones_.wait_until_heard();  // sight never runs ahead of sound
    if (SDL_Window* window = find(id)) SDL_SetWindowTitle(window, title.c_str());
}

void SdlHost::set_icon(HostWindowId id, const gfx::Image& icon) {
    SDL_Window* window = find(id);
    if (!window || icon.width <= 0 || icon.height <= 0) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<gfx::Color*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

void SdlHost::move_resize(HostWindowId id, int x, int y, int width, int height) {
    SDL_Window* window = find(id);
    if (!window) return;
    int old_x, old_y, old_width, old_height;
    SDL_GetWindowPosition(window, &old_x, &old_y);
    SDL_GetWindowSize(window, &old_width, &old_height);
    if (old_x != x || old_y != y) SDL_SetWindowPosition(window, x, y);
    if (old_width != width || old_height != height) SDL_SetWindowSize(window, std::max(width, 1), std::max(height, 1));
}

void SdlHost::minimize(HostWindowId id) {
    if (SDL_Window* window = find(id)) SDL_MinimizeWindow(window);
}
void SdlHost::maximize(HostWindowId) {}  // the window system sets the geometry itself
void SdlHost::restore(HostWindowId id) {
    if (SDL_Window* window = find(id)) SDL_RestoreWindow(window);
}
void SdlHost::raise(HostWindowId id) {
    if (SDL_Window* window = find(id)) {
        SDL_RaiseWindow(window);
        if (roles_[id] == WindowRole::TopLevel) {
            last_top_level_ = id;
            SDL_SetWindowInputFocus(window);  // an activated window takes the keyboard
        }
    }
}
void SdlHost::set_hit_test(HostWindowId, HitTestFn, void*) {}

void SdlHost::present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) {
    SDL_Window* window = find(id);
    if (!window) return;
    tones_.wait_until_heard();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    gfx::Rect whole{0, 0, std::min(surface->w, pixels.width()), std::min(surface->h, pixels.height())};
    SDL_Surface*& presented = presented_surfaces_[id];
    gfx::Rect area = presented == surface ? changed.intersected(whole) : whole;
    presented = surface;
    if (area.empty()) return;
    copy_pixels(pixels, area, *surface);
    // Only the part that changed travels to the X server (a new title: the title bar alone).
    SDL_Rect rect{area.x, area.y, area.width, area.height};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);  // returns once the server has it (it syncs)
    if (first_frame_fd_ >= 0 && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) report_first_frame();
}

void SdlHost::report_first_frame() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    int length = std::snprintf(line, sizeof line, "%lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    [[maybe_unused]] ssize_t written = write(first_frame_fd_, line, size_t(length));
    const char* exit_after = std::getenv("TAMSEL_EXIT_AFTER_FIRST_FRAME");
    if (exit_after && std::strcmp(exit_after, "1") == 0) _exit(0);
    ::close(first_frame_fd_);
    first_frame_fd_ = -1;
}

void SdlHost::capture_mouse(HostWindowId, bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

bool SdlHost::poll_event(Event& event) {
    if (!video_open_) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (is_replayed_key(e)) continue;
        if (translate(e, event)) return true;
    }
    return false;
}

// When one of our windows gains SDL's keyboard focus (a popup menu does, as it appears), SDL
// replays the keys it finds held down as fresh presses. Those are not the user's: a replayed
// Alt followed by its release would look like a lone Alt and end the menu mode that Alt+letter
// has just begun. Such presses come for the focus event's window right after it (within a few
// milliseconds on a busy machine, far sooner than a person presses a key after a window
// appears); they and their releases are dropped.
bool SdlHost::is_replayed_key(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        focus_gained_at_ = e.window.timestamp;
        focus_gained_window_ = e.window.windowID;
        return false;
    }
    // Only modifiers: SDL stamps events when it reads them, so a key the user pressed while the
    // program was busy can share the focus event's time; a modifier dropped by mistake still
    // shows in the state that comes with the next key.
    const SDL_Keycode sym = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP ? e.key.keysym.sym : 0;
    const bool modifier = sym == SDLK_LALT || sym == SDLK_RALT || sym == SDLK_LSHIFT ||
                          sym == SDLK_RSHIFT || sym == SDLK_LCTRL || sym == SDLK_RCTRL;
    constexpr Uint32 kReplayWithinMs = 50;
    if (e.type == SDL_KEYDOWN && modifier && !e.key.repeat && e.key.windowID == focus_gained_window_ &&
        Uint32(e.key.timestamp - focus_gained_at_) <= kReplayWithinMs) {
        replayed_keys_.insert(e.key.keysym.sym);
        return true;
    }
    if (e.type == SDL_KEYUP && replayed_keys_.erase(e.key.keysym.sym)) return true;
    return false;
}

int SdlHost::connection_fd() {
    if (x_fd_ >= 0 || windows_.empty()) return x_fd_;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(windows_.begin()->second, &info) && info.subsystem == SDL_SYSWM_X11)
        x_fd_ = XConnectionNumber(info.info.x11.display);
    return x_fd_;
}

void SdlHost::wait(int wake_fd) {
    if (video_open_) {
        SDL_PumpEvents();
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    }
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {connection_fd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    if (fds[0].fd < 0 && count == 1) return;
    while (poll(fds, nfds_t(count), -1) < 0) {
    }
}

uint64_t SdlHost::now_us() { return monotonic_us(); }
void SdlHost::sleep_us(uint64_t microseconds) {
    tones_.wait_until_heard();  // a pause that starts while a tone sounds counts from its end
    sleep_for_us(microseconds);
}
ToneResult SdlHost::play_tone(uint32_t frequency_hz, uint32_t duration_ms) {
    return tones_.play(frequency_hz, duration_ms);
}

}  // namespace pm::host
