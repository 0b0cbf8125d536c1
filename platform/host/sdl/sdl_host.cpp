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
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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

bool translate_window_event(const SDL_WindowEvent& w, Event& event) {
    event.window = w.windowID;
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: event.type = EventType::CloseRequested; return true;
        // Both carry the whole geometry as SDL knows it now: a window manager's maximise moves
        // and resizes at once, and a move that carried the old size would undo the new one.
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.type = w.event == SDL_WINDOWEVENT_MOVED ? EventType::Moved : EventType::Resized;
            if (SDL_Window* window = SDL_GetWindowFromID(w.windowID)) {
                SDL_GetWindowPosition(window, &event.x, &event.y);
                SDL_GetWindowSize(window, &event.width, &event.height);
            }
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

// The X display and window behind an SDL window.
bool x_window_of(SDL_Window* window, Display*& display, ::Window& x_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

// Whether the window manager holds the window maximised both ways (_NET_WM_STATE), asked of
// the X server itself: SDL learns it from a property change that may come after the new size.
bool maximized_by_window_manager(SDL_Window* window) {
    Display* display = nullptr;
    ::Window x_window = 0;
    if (!x_window_of(window, display, x_window)) return false;
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, x_window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return false;
    bool seen_vertical = false, seen_horizontal = false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);  // format 32 items are longs
    for (unsigned long i = 0; format == 32 && i < count; ++i) {
        seen_vertical |= atoms[i] == vertical;
        seen_horizontal |= atoms[i] == horizontal;
    }
    XFree(data);
    return seen_vertical && seen_horizontal;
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
    if (x_window_of(window, display, x_window)) x_windows_[x_window] = id;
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
        std::erase_if(x_windows_, [id](const auto& entry) { return entry.second == id; });
        SDL_DestroyWindow(window);
        windows_.erase(id);
        presented_surfaces_.erase(id);
        maximized_.erase(id);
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
// The window system sets the geometry itself; a window manager is told as well, so that its
// own restore, its buttons and its state agree with ours.
void SdlHost::maximize(HostWindowId id) {
    SDL_Window* window = find(id);
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE)) SDL_MaximizeWindow(window);
}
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
    if (!pending_.empty()) {
        event = pending_.front();
        pending_.pop_front();
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (!translate(e, event)) continue;
        if (e.type == SDL_WINDOWEVENT && !translate_window_geometry(e, event)) continue;
        return true;
    }
    return false;
}

// A window manager's maximise brings a new size and a new state, in an order of its own; the
// window system is told of the maximise first, so that it keeps the size it had before as the
// one to restore. A maximise already reported is not reported again.
bool SdlHost::translate_window_geometry(const SDL_Event& e, Event& event) {
    const HostWindowId id = e.window.windowID;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (roles_.count(id) && roles_[id] == WindowRole::TopLevel && !maximized_.count(id) &&
                maximized_by_window_manager(find(id))) {
                maximized_.insert(id);
                pending_.push_back(event);
                event.type = EventType::Maximized;
                event.width = event.height = 0;
            }
            return true;
        case SDL_WINDOWEVENT_MAXIMIZED: return maximized_.insert(id).second;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MINIMIZED: maximized_.erase(id); return true;
        default: return true;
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
    uint64_t timeout_ms = std::min<uint64_t>((deadline_us - now + 999) / 1000, 24 * 3600 * 1000);
    poll(fds, nfds_t(count), int(timeout_ms));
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
