// The SDL host's input (see sdl_host.h): SDL's events made host events, the raw X events
// behind them (keys SDL replays or makes up, the pointer's true window and position, the
// window manager's state of each window), and the wait for the next one.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#undef None  // Xlib's, which would shadow Key::None

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/precise_clock.h"
#include "host/sdl/x11_window.h"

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
            event.button = e.button.button == SDL_BUTTON_LEFT    ? 1
                           : e.button.button == SDL_BUTTON_RIGHT ? 2
                                                                 : 3;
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

}  // namespace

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
                    if (next.type == KeyPress && next.xkey.keycode == x.xkey.keycode &&
                        next.xkey.time - x.xkey.time < 2)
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

}  // namespace pm::host
