// The one narrow interface between the window system and the machine.
//
// Everything the window system needs of the outside world passes through `Host`: host windows
// that present our software framebuffers, input events, the clock, pauses and tones. Two
// implementations stand behind it: the SDL2 host (real windows, real sound) and the headless
// host (a virtual desktop in memory, a virtual clock, a scripted user and a recording of what
// a user would see and hear). `host::instance()` picks one at first use from the environment
// variable TAMSEL_HOST ("sdl", the default, or "headless").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::gfx {
class Framebuffer;
struct Image;
struct Rect;
}  // namespace pm::gfx

namespace pm::host {

using HostWindowId = uint32_t;
constexpr HostWindowId kNoHostWindow = 0;

enum class WindowRole { TopLevel, Popup };
enum class TaskbarEntry { Shown, Hidden };

struct WindowDesc {
    int x = 0, y = 0;  // desktop pixels, top-left origin
    int width = 0, height = 0;
    WindowRole role = WindowRole::TopLevel;
    TaskbarEntry taskbar = TaskbarEntry::Hidden;
    std::string title;   // UTF-8
    std::string app_id;  // the module name, for the host's window class
};

// Keys the window system distinguishes; printable keys also carry a character.
enum class Key : uint16_t {
    None,
    Character,
    Enter,
    Escape,
    Tab,
    Backspace,
    Space,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Alt,
    Shift,
    Ctrl,
};

enum Modifier : uint8_t { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

enum class EventType {
    KeyDown,
    KeyUp,
    MouseDown,
    MouseUp,
    MouseMove,
    CloseRequested,  // the host's close button or its equivalent
    Moved,           // the host moved the window; x, y, width, height: its geometry now
    Resized,         // the host resized the window; x, y, width, height: its geometry now
    Exposed,         // the host lost the window's pixels; present again
    FocusGained,
    FocusLost,  // the keyboard went to another program (not to another of our windows)
    Minimized,  // the window manager's state of the window, as it says it: minimised,
    Restored,   // neither minimised nor maximised,
    Maximized,  // or maximised (full screen counts as maximised)
};

struct Event {
    EventType type{};
    HostWindowId window = kNoHostWindow;
    Key key = Key::None;
    uint32_t character = 0;  // Unicode code point for Key::Character
    uint8_t modifiers = 0;
    int button = 0;    // 1 left, 2 right, 3 middle
    int clicks = 1;    // 2 for a double click
    int x = 0, y = 0;  // window-relative pixels for mouse events; desktop position for Moved
    int width = 0, height = 0;
    uint64_t time_us = 0;
};

enum class ToneResult { Played, Silent /* no sound device: the time was kept silently */ };

class Host {
public:
    virtual ~Host() = default;

    // Connects to the display. False, with a one-line reason in `error`, when there is none.
    virtual bool open(std::string& error) = 0;
    virtual void close() = 0;
    virtual void desktop_size(int& width, int& height) = 0;
    virtual double scale_factor() { return 1.0; }

    // Host windows.
    virtual HostWindowId create_window(const WindowDesc& desc) = 0;
    virtual void destroy_window(HostWindowId id) = 0;
    virtual void show_window(HostWindowId id, bool visible) = 0;
    virtual void set_title(HostWindowId id, const std::string& utf8_title) = 0;
    virtual void set_icon(HostWindowId id, const gfx::Image& icon) = 0;
    virtual void move_resize(HostWindowId id, int x, int y, int width, int height) = 0;
    virtual void minimize(HostWindowId id) = 0;
    virtual void maximize(HostWindowId id) = 0;
    virtual void restore(HostWindowId id) = 0;
    virtual void raise(HostWindowId id) = 0;
    // Whether a window manager of the host decides where a top-level window goes when it is
    // maximised, restored or minimised. Then `maximize`, `restore` and `minimize` only ask it,
    // and what it decided comes back as events (Maximized, Restored, Minimized, then the
    // geometry); else the window system sets the geometry itself.
    virtual bool window_manager_decides(HostWindowId) { return false; }
    // Where the host's window is now, asked of the host itself, in desktop pixels. False when
    // the host cannot tell; the window system's own idea then stands.
    virtual bool query_geometry(HostWindowId, int& /*x*/, int& /*y*/, int& /*width*/, int& /*height*/) {
        return false;
    }
    // Whether the user may resize a top-level window through the host (its window manager's
    // resizing and maximising), and the least size it may then be given. A top-level window is
    // fixed in size until told otherwise.
    virtual void set_size_limits(HostWindowId, bool /*resizable*/, int /*min_width*/, int /*min_height*/) {}
    // Puts the framebuffer on the screen; returns once it is there. `changed` is the part that
    // differs from the last frame presented (the whole framebuffer when in doubt); a host may
    // send only that part.
    virtual void present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) = 0;
    // Keeps mouse events going to `id` while a button is held or a menu is open.
    virtual void capture_mouse(HostWindowId id, bool capture) = 0;

    // Input. `poll_event` never blocks. `wait` blocks until an input event may be ready or
    // `wake_fd` (an eventfd of the caller's queue, or -1) becomes readable; it never polls.
    virtual bool poll_event(Event& event) = 0;
    virtual void wait(int wake_fd) = 0;
    // As `wait`, but returns by `deadline_us` on the host's clock (now_us) at the latest: the
    // next timer of the caller's. A host without a timed wait keeps only the input's.
    virtual void wait_until(int wake_fd, uint64_t deadline_us) {
        if (now_us() < deadline_us) wait(wake_fd);
    }

    // Clock, pauses and tones.
    virtual uint64_t now_us() = 0;
    // The time on now_us()'s clock by which everything played so far has been heard: later
    // than now only on a host whose tones return before they end (the page's).
    virtual uint64_t heard_us() { return now_us(); }
    // Returns once every tone played so far has been heard to its end, with the time of that
    // end on now_us()'s clock (now, when nothing was sounding). Only a host whose play_tone
    // returns before its tone ends has anything to wait for. The window system calls it before
    // whatever it shows and before a pause, so that nothing seen runs ahead of what is heard;
    // a host's own calls never wait for the sound.
    virtual uint64_t wait_until_heard() { return now_us(); }
    virtual void sleep_us(uint64_t microseconds) = 0;
    virtual ToneResult play_tone(uint32_t frequency_hz, uint32_t duration_ms) = 0;

    // The clipboard's text, UTF-8: the desktop's where the host has one (SDL), else one kept in
    // this process (headless, the page).
    virtual void set_clipboard_text(const std::string& utf8) { clipboard_ = utf8; }
    virtual std::string clipboard_text() { return clipboard_; }

private:
    std::string clipboard_;
};

// The host of this process, created on first use from TAMSEL_HOST.
Host& instance();
// Replaces the host (tests); takes ownership.
void install(std::unique_ptr<Host> host);

}  // namespace pm::host
