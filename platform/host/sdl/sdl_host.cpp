// The SDL2 host (see sdl_host.h).
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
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
#include "host/program_name.h"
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
        default: return false;  // window events: SdlHost::translate_window_event
    }
}

// The X display and window behind an SDL window.
bool x_window_of(SDL_Window* window, Display*& display, ::Window& x_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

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

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// A property of 32-bit items (atoms, windows, cardinals) of an X window; empty when it is not set.
std::vector<unsigned long> long_property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, atom(display, name), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) != Success)
        return items;
    if (data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);  // format 32 items are longs
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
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
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<gfx::Color*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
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

void SdlHost::capture_mouse(HostWindowId, bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

// Every event goes through `pending_`, so that a change of the window manager's state, noted
// while SDL read the X connection, is handed out before the geometry that came with it.
bool SdlHost::poll_event(Event& event) {
    if (!video_open_) return false;
    SDL_Event e;
    while (pending_.empty() && SDL_PollEvent(&e)) {
        Event translated;
        bool keep = e.type == SDL_WINDOWEVENT ? translate_window_event(e, translated)
                                              : translate(e, translated);
        report_changed_states();
        if (keep) pending_.push_back(translated);
    }
    report_changed_states();
    if (pending_.empty()) return false;
    event = pending_.front();
    pending_.pop_front();
    return true;
}

bool SdlHost::translate_window_event(const SDL_Event& e, Event& event) {
    event = {};
    event.time_us = uint64_t(e.common.timestamp) * 1000;
    event.window = e.window.windowID;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.type = EventType::CloseRequested; return true;
        // Both carry the whole geometry, the position as the X server has it now: a window
        // manager's maximise moves and resizes at once, a move that carried the old size would
        // undo the new one, and some window managers tell a position only relative to the
        // frame they put around the window. A new size may come with a new state: that goes
        // first.
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.type = e.window.event == SDL_WINDOWEVENT_MOVED ? EventType::Moved : EventType::Resized;
            if (SDL_Window* window = find(event.window)) {
                SDL_GetWindowSize(window, &event.width, &event.height);
                if (!position_on_screen(event.window, event.x, event.y))
                    SDL_GetWindowPosition(window, &event.x, &event.y);
            }
            if (event.type == EventType::Resized) report_state(event.window);
            return true;
        case SDL_WINDOWEVENT_EXPOSED: event.type = EventType::Exposed; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = EventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            // The keyboard may only have moved to another of our windows (a pull-down).
            Display* display = nullptr;
            ::Window x_window = 0, focus = 0;
            int revert = 0;
            if (x_window_of(find(event.window), display, x_window)) {
                XGetInputFocus(display, &focus, &revert);
                if (x_windows_.count(focus)) return false;
            }
            event.type = EventType::FocusLost;
            return true;
        }
        default: return false;  // SDL's own idea of the window manager's state: ours is read below
    }
}

// Reads the window manager's state of a top-level window from its properties and reports what
// changed since it was last reported: Minimized; Maximized (out of a minimise too, when it was
// maximised before); Restored.
void SdlHost::report_state(HostWindowId id) {
    Display* display = nullptr;
    ::Window x_window = 0;
    if (!roles_.count(id) || roles_[id] != WindowRole::TopLevel || !x_window_of(find(id), display, x_window))
        return;
    constexpr unsigned long kIconicState = 3;
    WmState now;
    std::vector<unsigned long> wm_state = long_property(display, x_window, "WM_STATE",
                                                        atom(display, "WM_STATE"));
    now.minimized = !wm_state.empty() && wm_state[0] == kIconicState;
    bool vertical = false, horizontal = false, full_screen = false;
    for (unsigned long item : long_property(display, x_window, "_NET_WM_STATE", XA_ATOM)) {
        vertical |= item == atom(display, "_NET_WM_STATE_MAXIMIZED_VERT");
        horizontal |= item == atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ");
        full_screen |= item == atom(display, "_NET_WM_STATE_FULLSCREEN");
        now.minimized |= item == atom(display, "_NET_WM_STATE_HIDDEN");
    }
    now.maximized = (vertical && horizontal) || full_screen;
    WmState& before = reported_states_[id];
    if (now == before) return;
    Event event;
    event.window = id;
    event.time_us = now_us();
    if (now.minimized && !before.minimized) {
        event.type = EventType::Minimized;
    } else if (now.minimized) {
        before.maximized = now.maximized;  // a change behind the minimise shows once it ends
        return;
    } else {
        event.type = now.maximized ? EventType::Maximized : EventType::Restored;
    }
    before = now;
    pending_.push_back(event);
}

void SdlHost::report_changed_states() {
    while (!states_changed_.empty()) {
        HostWindowId id = *states_changed_.begin();
        states_changed_.erase(states_changed_.begin());
        report_state(id);
    }
}

int SdlHost::filter_event(void* self, SDL_Event* event) {
    return static_cast<SdlHost*>(self)->keep_event(*event) ? 1 : 0;
}

// When one of our windows gains the keyboard, SDL replays the keys it finds held down as fresh
// presses (the modifiers at once; any other key through the X server's auto-repeat). Those are
// not the user's doing here: a held F4 left over from the Alt+F4 that closed the previous
// program would close this one, and a replayed Alt followed by its release would look like a
// lone Alt and end the menu mode that Alt+letter has just begun. So a key that was down when
// the keyboard came to us (the X server's KeymapNotify, which follows every focus change,
// lists those) and whose press we did not see is dropped, its repeats and its release too,
// and so is every key event SDL makes up without an X key event. A key pressed after the
// window has the keyboard comes as an X key press of a key that was up, and passes.
bool SdlHost::keep_event(SDL_Event& e) {
    if (e.type == SDL_SYSWMEVENT) {
        raw_key_type_ = 0;
        raw_pointer_.type = 0;
        if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
        const XEvent& x = e.syswm.msg->msg.x11.event;
        switch (x.type) {
            case ButtonPress:
            case ButtonRelease: note_pointer_event(x.type, x.xany.window, x.xbutton.x, x.xbutton.y); break;
            case MotionNotify: note_pointer_event(x.type, x.xany.window, x.xmotion.x, x.xmotion.y); break;
            case EnterNotify:
            case LeaveNotify: note_pointer_event(x.type, x.xany.window, x.xcrossing.x, x.xcrossing.y); break;
            case KeyPress:
            case KeyRelease: {
                const unsigned code = x.xkey.keycode & 0xFF;
                if (x.type == KeyRelease && XPending(x.xkey.display) > 0) {
                    // Auto-repeat without the detectable kind: a release and a press at once.
                    XEvent next;
                    XPeekEvent(x.xkey.display, &next);
                    if (next.type == KeyPress && next.xkey.keycode == x.xkey.keycode && next.xkey.time - x.xkey.time < 2)
                        return false;
                }
                raw_key_type_ = x.type;
                raw_key_code_ = code;
                raw_key_is_users_ = !keys_held_unseen_[code];
                if (x.type == KeyPress && raw_key_is_users_) keys_pressed_.set(code);
                // A release ends the key's story here, whether SDL makes an event of it or not
                // (it makes none for a key it has already let go of itself, as it does when
                // the keyboard moves between our windows): the next press is the user's.
                if (x.type == KeyRelease) {
                    keys_held_unseen_.reset(code);
                    keys_pressed_.reset(code);
                }
                break;
            }
            case FocusOut:
                if (x.xfocus.detail != NotifyInferior) keys_pressed_.reset();
                break;
            case PropertyNotify: {
                auto it = x_windows_.find(x.xproperty.window);
                Display* display = x.xproperty.display;
                if (it != x_windows_.end() && (x.xproperty.atom == atom(display, "_NET_WM_STATE") ||
                                               x.xproperty.atom == atom(display, "WM_STATE")))
                    states_changed_.insert(it->second);
                break;
            }
            case KeymapNotify:
                for (unsigned code = 8; code < 256; ++code) {
                    const bool down = x.xkeymap.key_vector[code / 8] & (1 << (code % 8));
                    keys_pressed_[code] = keys_pressed_[code] && down;
                    keys_held_unseen_[code] = down && !keys_pressed_[code];
                }
                break;
            default: break;
        }
        return false;  // nobody reads them
    }
    if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        place_pointer_event(e);
        return true;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return true;
    const int raw = std::exchange(raw_key_type_, 0);
    // SDL lets go of the keys it holds itself when the keyboard leaves (a window manager that
    // refocuses the window as it maximises it, say): the user has released nothing, and an Alt
    // let go that way would look like a lone Alt and start menu mode.
    return raw == (e.type == SDL_KEYDOWN ? KeyPress : KeyRelease) && raw_key_is_users_;
}

void SdlHost::note_pointer_event(int x_type, unsigned long x_window, int x, int y) {
    auto it = x_windows_.find(x_window);
    if (it != x_windows_.end()) raw_pointer_ = {x_type, it->second, x, y};
}

// SDL reckons the pointer's position from the moves it has seen, and loses it when it let go
// of the mouse while the pointer stood still outside the window (a pull-down opened and closed
// from the keyboard): the pointer that comes back in is then placed at the window's far edge,
// and the click that follows belongs to no window. The X server knows better: each mouse
// event takes the window and the position of the X event it was made from. A mouse event SDL
// makes without one keeps its own.
void SdlHost::place_pointer_event(SDL_Event& e) const {
    const int type = raw_pointer_.type;
    if (e.type == SDL_MOUSEMOTION && (type == MotionNotify || type == EnterNotify || type == LeaveNotify)) {
        e.motion.windowID = raw_pointer_.window;
        e.motion.x = raw_pointer_.x, e.motion.y = raw_pointer_.y;
    } else if ((e.type == SDL_MOUSEBUTTONDOWN && type == ButtonPress) ||
               (e.type == SDL_MOUSEBUTTONUP && type == ButtonRelease)) {
        e.button.windowID = raw_pointer_.window;
        e.button.x = raw_pointer_.x, e.button.y = raw_pointer_.y;
    }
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

void SdlHost::wait_until(int wake_fd, uint64_t deadline_us) {
    if (video_open_) {
        SDL_PumpEvents();
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    }
    uint64_t now = monotonic_us();
    if (now >= deadline_us) return;
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {connection_fd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    // Rounded up: woken a little early, the caller would only find nothing due and wait again.
    uint64_t timeout_ms = std::min<uint64_t>((deadline_us - now + 999) / 1000, uint64_t{24} * 3600 * 1000);
    poll(fds, nfds_t(count), int(timeout_ms));
}

uint64_t SdlHost::now_us() { return monotonic_us(); }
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
