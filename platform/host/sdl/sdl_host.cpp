// The SDL2 host (see sdl_host.h): its windows, what they show, the desktop's clipboard and
// the window manager's part; the clock and the tones. Its input is in sdl_input.cpp.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None  // Xlib's, which would shadow Key::None

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/gfx.h"
#include "host/precise_clock.h"
#include "host/program_name.h"
#include "host/sdl/x11_window.h"

namespace pm::host {
namespace {

// SDL's X11 driver (2.26) makes a colormap for every window it creates and leaves it when the
// window goes: each pull-down shown kept one in the X server and a record in Xlib, so a menu
// opened and closed for hours grew both. The window's colormap, unless it is the screen's
// own, is taken before SDL destroys the window and freed after; should this SDL free it
// itself, the X server's refusal is waited for here and ignored.
constexpr Colormap kNoColormap = 0;  // X's None

Colormap own_colormap(SDL_Window* window, Display*& display) {
    ::Window x_window = 0;
    XWindowAttributes attributes{};
    if (!x_window_of(window, display, x_window) || !XGetWindowAttributes(display, x_window, &attributes))
        return kNoColormap;
    return attributes.colormap == DefaultColormapOfScreen(attributes.screen) ? kNoColormap
                                                                             : attributes.colormap;
}

int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

void free_colormap(Display* display, Colormap colormap) {
    XSync(display, False);  // errors of earlier requests go to the usual handler
    XErrorHandler usual = XSetErrorHandler(ignore_x_error);
    XFreeColormap(display, colormap);
    XSync(display, False);
    XSetErrorHandler(usual);
}

// The display went away under us (the X server ended or the connection broke). Xlib's own
// handler would call exit(), whose clean-up then waits for the dead server for ever: say so in
// one line and end at once instead.
constexpr int kDisplayLostStatus = 1;

int on_display_lost(Display*) {
    char line[256];
    const char* display = std::getenv("DISPLAY");
    int length = std::snprintf(line, sizeof line, "%s: the display %s went away; the program ends\n",
                               program_name(), display ? display : "");
    if (length > 0) [[maybe_unused]]
        ssize_t n = write(STDERR_FILENO, line, std::min<size_t>(length, sizeof line - 1));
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

SdlHost::~SdlHost() {
    close();
}

bool SdlHost::open(std::string& error) {
    if (video_open_) return true;
    // Our wait watches the X connection and our windows are X windows: take X11 (XWayland on
    // a Wayland desktop) whatever SDL_VIDEODRIVER says, and say plainly when there is no X
    // display rather than fall back to a driver nobody sees. (SDL's own Wayland driver, as
    // Debian 12 ships it, crashes at start under some compositors.)
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        error = wayland && *wayland ? "cannot open a window: no X display (DISPLAY is not set; on a Wayland "
                                      "desktop XWayland sets it)"
                                    : "cannot open a window: no display (DISPLAY is not set)";
        return false;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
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
    // Every X event passes our filter first, so that keys can be told from SDL's replays.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SetEventFilter(&SdlHost::filter_event, this);
    XSetIOErrorHandler(on_display_lost);
    video_open_ = true;
    first_frame_fd_ = first_frame_fd_from_environment();
    return true;
}

void SdlHost::close() {
    if (!video_open_) return;
    for (auto& [id, window] : windows_) SDL_DestroyWindow(window);
    windows_.clear();
    x_windows_.clear();
    roles_.clear();
    SDL_SetEventFilter(nullptr, nullptr);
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
    Display* display;
    ::Window x_window;
    if (x_window_of(window, display, x_window)) {
        x_windows_[x_window] = id;
        display_ = display;
        // The window manager's state of it is read from its properties as they change.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, x_window, &attributes))
            XSelectInput(display, x_window, attributes.your_event_mask | PropertyChangeMask);
    }
    roles_[id] = desc.role;
    if (desc.role == WindowRole::TopLevel) last_top_level_ = id;
    return id;
}

// A popup menu may have the keyboard focus (an X server without a window manager gives it to
// the window under the pointer); once it goes, the focus must go back to the window it belongs
// to, or keys go nowhere. Only then: a menu closed because another program took the keyboard
// must leave it there. Call before the popup is hidden or destroyed.
bool SdlHost::popup_has_keyboard(HostWindowId id) {
    Display* display = nullptr;
    ::Window x_window = 0, focus = 0;
    int revert = 0;
    if (roles_[id] != WindowRole::Popup || !x_window_of(find(id), display, x_window)) return false;
    XGetInputFocus(display, &focus, &revert);
    return focus == x_window || focus == PointerRoot;
}

void SdlHost::return_focus_from_popup(bool had_keyboard) {
    if (!had_keyboard) return;
    if (SDL_Window* top = find(last_top_level_)) SDL_SetWindowInputFocus(top);
}

void SdlHost::destroy_window(HostWindowId id) {
    if (SDL_Window* window = find(id)) {
        const bool had_keyboard = popup_has_keyboard(id);
        std::erase_if(x_windows_, [id](const auto& entry) { return entry.second == id; });
        Display* display = nullptr;
        Colormap colormap = own_colormap(window, display);
        SDL_DestroyWindow(window);
        if (colormap != kNoColormap) free_colormap(display, colormap);
        windows_.erase(id);
        presented_surfaces_.erase(id);
        reported_states_.erase(id);
        states_changed_.erase(id);
        return_focus_from_popup(had_keyboard);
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
        const bool had_keyboard = popup_has_keyboard(id);
        SDL_HideWindow(window);
        return_focus_from_popup(had_keyboard);
    }
}

void SdlHost::set_title(HostWindowId id, const std::string& title) {
    if (SDL_Window* window = find(id)) SDL_SetWindowTitle(window, title.c_str());
}

// The desktop's clipboard (on X, the CLIPBOARD selection, which SDL owns and serves while the
// program runs).
void SdlHost::set_clipboard_text(const std::string& utf8) {
    SDL_SetClipboardText(utf8.c_str());
}

std::string SdlHost::clipboard_text() {
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

void SdlHost::set_icon(HostWindowId id, const gfx::Image& icon) {
    SDL_Window* window = find(id);
    if (!window || icon.width <= 0 || icon.height <= 0) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<gfx::Color*>(icon.pixels.data()),
                                                              icon.width, icon.height, 32, icon.width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// Straight to the X server: SDL's own calls wait up to 100 ms each for a window manager that
// places the window elsewhere (or leaves it where it is) to do so. SDL learns the new geometry
// from the server's answer, as it learns the window manager's. A window fixed in size takes
// its new size through its size hints, which SDL keeps.
void SdlHost::move_resize(HostWindowId id, int x, int y, int width, int height) {
    SDL_Window* window = find(id);
    Display* display = nullptr;
    ::Window x_window = 0;
    if (!window || !x_window_of(window, display, x_window)) return;
    width = std::max(width, 1), height = std::max(height, 1);
    bool fixed = roles_[id] == WindowRole::TopLevel && !(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
    int old_width = 0, old_height = 0;
    SDL_GetWindowSize(window, &old_width, &old_height);
    if (fixed && (old_width != width || old_height != height)) {
        SDL_SetWindowSize(window, width, height);
        XMoveWindow(display, x_window, x, y);
    } else {
        XMoveResizeWindow(display, x_window, x, y, unsigned(width), unsigned(height));
    }
    XFlush(display);
}

// A window manager is running when the root names a window that names itself in turn
// (_NET_SUPPORTING_WM_CHECK), as every window manager of today does.
bool SdlHost::window_manager_running() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return false;
    std::vector<unsigned long> check = long_property(display, DefaultRootWindow(display),
                                                     "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return false;
    std::vector<unsigned long> itself = long_property(display, check[0], "_NET_SUPPORTING_WM_CHECK",
                                                      XA_WINDOW);
    return !itself.empty() && itself[0] == check[0];
}

// ... and says it maximises (_NET_SUPPORTED): one that does not would leave a maximise undone.
bool SdlHost::window_manager_decides(HostWindowId id) {
    auto* display = static_cast<Display*>(display_);
    if (!roles_.count(id) || roles_[id] != WindowRole::TopLevel || !window_manager_running()) return false;
    std::vector<unsigned long> supported = long_property(display, DefaultRootWindow(display),
                                                         "_NET_SUPPORTED", XA_ATOM);
    return std::find(supported.begin(), supported.end(), atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")) !=
           supported.end();
}

// Asks the window manager to add or remove one or two _NET_WM_STATE atoms (EWMH's client
// message, source 1: an application).
void SdlHost::send_net_wm_state(HostWindowId id, bool add, const char* first, const char* second) {
    Display* display = nullptr;
    ::Window x_window = 0;
    if (!x_window_of(find(id), display, x_window)) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = x_window;
    message.xclient.message_type = atom(display, "_NET_WM_STATE");
    message.xclient.format = 32;
    message.xclient.data.l[0] = add ? 1 : 0;
    message.xclient.data.l[1] = long(atom(display, first));
    message.xclient.data.l[2] = second ? long(atom(display, second)) : 0;
    message.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display);
}

void SdlHost::minimize(HostWindowId id) {
    if (SDL_Window* window = find(id)) SDL_MinimizeWindow(window);
}

// Only the window manager is asked: it knows the space its panels leave, and a window that asks
// for the whole screen itself is taken by some for a full-screen one. The window system sets
// the geometry itself only where no window manager runs.
void SdlHost::maximize(HostWindowId id) {
    SDL_Window* window = find(id);
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE))
        send_net_wm_state(id, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

void SdlHost::restore(HostWindowId id) {
    SDL_Window* window = find(id);
    if (!window) return;
    if (reported_states_[id].minimized) {  // mapped again and activated, maximised or not as it was
        Display* display = nullptr;
        ::Window x_window = 0;
        if (!x_window_of(window, display, x_window)) return;
        XMapRaised(display, x_window);
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = x_window;
        message.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
        message.xclient.format = 32;
        message.xclient.data.l[0] = 1;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(display);
        return;
    }
    send_net_wm_state(id, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    send_net_wm_state(id, false, "_NET_WM_STATE_FULLSCREEN", nullptr);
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

bool SdlHost::position_on_screen(HostWindowId id, int& x, int& y) {
    Display* display = nullptr;
    ::Window x_window = 0, child = 0;
    if (!x_window_of(find(id), display, x_window)) return false;
    return XTranslateCoordinates(display, x_window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

bool SdlHost::query_geometry(HostWindowId id, int& x, int& y, int& width, int& height) {
    Display* display = nullptr;
    ::Window x_window = 0, root = 0;
    if (!x_window_of(find(id), display, x_window) || !position_on_screen(id, x, y)) return false;
    int local_x = 0, local_y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, x_window, &root, &local_x, &local_y, &w, &h, &border, &depth)) return false;
    width = int(w), height = int(h);
    return true;
}

// Top-level windows are made fixed in size (minimum = maximum in their size hints, so a window
// manager offers neither resizing nor maximising); this lets the window manager do both.
void SdlHost::set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) {
    SDL_Window* window = find(id);
    if (!window || roles_[id] != WindowRole::TopLevel) return;
    if (resizable) SDL_SetWindowMinimumSize(window, std::max(min_width, 1), std::max(min_height, 1));
    SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
}

void SdlHost::present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) {
    SDL_Window* window = find(id);
    if (!window) return;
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

void SdlHost::capture_mouse(HostWindowId, bool capture) {
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

uint64_t SdlHost::now_us() {
    return monotonic_us();
}
void SdlHost::sleep_us(uint64_t microseconds) {
    sleep_for_us(microseconds);
}
// DosBeep returns kLead before its tone is heard to the end (tone_device.h): the rest is waited
// for here, by the output's own clock.
uint64_t SdlHost::wait_until_heard() {
    tones_.wait_until_heard();
    return monotonic_us();
}
ToneResult SdlHost::play_tone(uint32_t frequency_hz, uint32_t duration_ms) {
    return tones_.play(frequency_hz, duration_ms);
}

}  // namespace pm::host
