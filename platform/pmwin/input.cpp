// Host input into messages: keys to the focus window, mouse to the window under the pointer
// (or the one that captured it), close requests and geometry changes to top-level windows.
//
// Key messages are WM_CHAR with the platform's packing: mp1 holds the KC_ flags, a repeat
// count and the scan code; mp2 the character and the virtual key. A lone Alt (pressed and
// released with nothing between) is marked KC_LONEKEY on its release: it enters the menu bar.
// Mouse messages carry the position in the window's own coordinates, lower-left origin.
#include <algorithm>

#include "core.h"
#include "origin.h"
#include "trace.h"

namespace pm::win {
namespace {

HWND focus = 0;
HWND capture = 0;
HWND active = 0;
bool alt_alone = false;

USHORT virtual_key(host::Key key) {
    using host::Key;
    switch (key) {
        case Key::Enter: return VK_NEWLINE;
        case Key::Escape: return VK_ESC;
        case Key::Tab: return VK_TAB;
        case Key::Backspace: return VK_BACKSPACE;
        case Key::Space: return VK_SPACE;
        case Key::Left: return VK_LEFT;
        case Key::Right: return VK_RIGHT;
        case Key::Up: return VK_UP;
        case Key::Down: return VK_DOWN;
        case Key::Home: return VK_HOME;
        case Key::End: return VK_END;
        case Key::PageUp: return VK_PAGEUP;
        case Key::PageDown: return VK_PAGEDOWN;
        case Key::Insert: return VK_INSERT;
        case Key::Delete: return VK_DELETE;
        case Key::Alt: return VK_ALT;
        case Key::Shift: return VK_SHIFT;
        case Key::Ctrl: return VK_CTRL;
        default: break;
    }
    if (key >= Key::F1 && key <= Key::F12) return USHORT(VK_F1 + (int(key) - int(Key::F1)));
    return 0;
}

Window* top_level_for_host(host::HostWindowId id) {
    std::lock_guard guard(core_lock());
    for (Window* window : desktop()->children)
        if (window->surface && window->surface->host_window == id) return window;
    return nullptr;
}

// `pointer`: the pointer's desktop position, top-left pixels.
void push_input(Queue& queue, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, gfx::Point pointer = {}) {
    // The message's pointer position in the desktop's own coordinates, lower-left origin.
    POINTL ptl = to_platform(desktop()->rect.height, pointer);
    std::lock_guard guard(queue.lock);
    if (msg == WM_MOUSEMOVE && !queue.input.empty() && queue.input.back().msg == WM_MOUSEMOVE &&
        queue.input.back().hwnd == hwnd) {
        queue.input.back().mp1 = mp1;  // only the latest position matters
        queue.input.back().ptl = ptl;
        return;
    }
    queue.input.push_back({hwnd, msg, mp1, mp2, ULONG(the_host().now_us() / 1000), ptl, 0});
    queue.note_arrival();
}

// The KC_ flags of the Shift, Ctrl and Alt keys held during `event`.
USHORT modifier_flags(const host::Event& event) {
    USHORT flags = 0;
    if (event.modifiers & host::ModShift) flags |= KC_SHIFT;
    if (event.modifiers & host::ModCtrl) flags |= KC_CTRL;
    if (event.modifiers & host::ModAlt) flags |= KC_ALT;
    return flags;
}

void translate_key(Queue& queue, const host::Event& event) {
    bool up = event.type == host::EventType::KeyUp;
    if (event.key == host::Key::Alt) {
        if (!up) alt_alone = true;
    } else if (!up) {
        alt_alone = false;
    }
    USHORT flags = modifier_flags(event) | (up ? KC_KEYUP : 0);
    USHORT vk = virtual_key(event.key);
    USHORT character = 0;
    if (event.key == host::Key::Character && event.character < 0x100) character = USHORT(event.character);
    if (event.key == host::Key::Space) character = ' ';
    if (vk) flags |= KC_VIRTUALKEY;
    if (character) flags |= KC_CHAR;
    if (up && event.key == host::Key::Alt && alt_alone) {
        flags |= KC_LONEKEY;
        alt_alone = false;
    }
    // No window yet: the key goes to the focus of the moment it is taken from the queue, so
    // that keys typed ahead while the program was busy follow the focus their forerunners
    // moved (Alt+M opens the menu, and the S typed right after it goes to the menu).
    push_input(queue, 0, WM_CHAR, MPFROMSH2CH(flags, 1, 0), MPFROM2SHORT(character, vk));
}

ULONG button_message(const host::Event& event) {
    static constexpr ULONG down[] = {WM_BUTTON1DOWN, WM_BUTTON2DOWN, WM_BUTTON3DOWN};
    static constexpr ULONG up[] = {WM_BUTTON1UP, WM_BUTTON2UP, WM_BUTTON3UP};
    static constexpr ULONG twice[] = {WM_BUTTON1DBLCLK, WM_BUTTON2DBLCLK, WM_BUTTON3DBLCLK};
    int index = std::clamp(event.button, 1, 3) - 1;
    if (event.type == host::EventType::MouseMove) return WM_MOUSEMOVE;
    if (event.type == host::EventType::MouseUp) return up[index];
    return event.clicks >= 2 ? twice[index] : down[index];
}

void translate_mouse(Queue& queue, Window* top, const host::Event& event) {
    gfx::Point point{top->rect.x + event.x, top->rect.y + event.y};
    Window* target = live_window(capture);
    if (!target) target = window_at(point);
    if (!target) return;
    if (event.type == host::EventType::MouseDown && top->role == WindowRole::TopLevel) {
        // A window kept disabled by its modal dialog brings the dialog forward instead.
        if (top->style & WS_DISABLED) {
            if (Window* stand_in = modal_stand_in(top)) bring_forward(stand_in);
            return;
        }
        activate(top);
    }
    gfx::Rect where = rect_on_desktop(target);
    POINTL local = to_platform(where.height, gfx::Point{point.x - where.x, point.y - where.y});
    push_input(queue, target->handle, button_message(event), MPFROM2SHORT(SHORT(local.x), SHORT(local.y)),
               MPFROM2SHORT(0, modifier_flags(event)), point);
}

// The window no longer has the keyboard (another program's window took it, or the window was
// minimised): it is no longer the active one, and the focus leaves it, which ends a menu mode
// or a keyboard move that was under way.
void deactivate(Window* top) {
    if (active != top->handle) return;
    active = 0;
    call_window_proc(top, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(NULLHANDLE), Delivery::Sent);
    set_focus(nullptr);
}

// Open pull-downs of the frame's menus go where it went.
void tell_menus_frame_moved(Window* top) {
    for (ULONG id : {ULONG(FID_MENU), ULONG(FID_SYSMENU)})
        if (Window* menu = child_from_id(top, id))
            WinSendMsg(menu->handle, WMP_FRAME_MOVED, nullptr, nullptr);
}

void translate(Queue& queue, const host::Event& event) {
    using host::EventType;
    if (event.type == EventType::KeyDown || event.type == EventType::KeyUp)
        return translate_key(queue, event);
    Window* top = top_level_for_host(event.window);
    if (!top || top->queue.get() != &queue) return;
    switch (event.type) {
        case EventType::MouseDown:
        case EventType::MouseUp:
        case EventType::MouseMove: return translate_mouse(queue, top, event);
        case EventType::CloseRequested:
            if (top->style & WS_DISABLED) {  // its modal dialog must end first
                if (Window* stand_in = modal_stand_in(top)) bring_forward(stand_in);
                return;
            }
            push_input(queue, top->handle, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        // The host says where the window is and how big, both at once: a size taken from the
        // window instead could be older than the host's and would be handed back to it. A
        // host that resizes its window itself has a new surface, which nothing fills yet.
        case EventType::Moved:
        case EventType::Resized: {
            if (event.width <= 0 || event.height <= 0) return;
            gfx::Rect rect{event.x, event.y, event.width, event.height};
            if (rect == top->rect) {
                if (event.type == EventType::Resized) present(top, Presented::Whole);
                return;
            }
            set_window_rect(top, rect, HostGeometry::Known);
            tell_menus_frame_moved(top);
            return;
        }
        case EventType::Exposed: present(top, Presented::Whole); return;
        case EventType::FocusGained:
            if (top->role != WindowRole::TopLevel) return;
            if (top->style & WS_DISABLED) {
                if (Window* stand_in = modal_stand_in(top)) bring_forward(stand_in);
                return;
            }
            activate(top);
            return;
        case EventType::FocusLost:
            if (top->role == WindowRole::TopLevel) deactivate(top);
            return;
        case EventType::Minimized:
            change_style(top, 0, WS_MINIMIZED);
            deactivate(top);
            return;
        // The window manager maximised or restored the window; the size it gives comes as
        // Resized. The maximise button shows the new state.
        case EventType::Restored:
            change_style(top, WS_MINIMIZED | WS_MAXIMIZED, 0);
            invalidate_all(child_from_id(top, FID_MINMAX));
            return;
        case EventType::Maximized:
            if (!(top->style & WS_MAXIMIZED)) top->restore_rect = top->rect;
            change_style(top, WS_MINIMIZED, WS_MAXIMIZED);
            invalidate_all(child_from_id(top, FID_MINMAX));
            return;
        default: return;
    }
}

}  // namespace

void pump_host_events(Queue& queue) {
    host::Event event;
    while (the_host().poll_event(event)) translate(queue, event);
}

HWND focus_window() {
    return live_window(focus) ? focus : 0;
}

HWND keyboard_target() {
    return live_window(focus) ? focus : live_window(active) ? active : 0;
}

void set_focus(Window* window) {
    HWND old = live_window(focus) ? focus : 0;
    HWND now = window ? window->handle : 0;
    if (old == now) return;
    focus = now;
    if (Window* previous = live_window(old))
        call_window_proc(previous, WM_SETFOCUS, MPFROMHWND(now), MPFROMSHORT(FALSE), Delivery::Sent);
    if (Window* next = live_window(now))
        call_window_proc(next, WM_SETFOCUS, MPFROMHWND(old), MPFROMSHORT(TRUE), Delivery::Sent);
}

HWND capture_window() {
    return live_window(capture) ? capture : 0;
}

// The host keeps the mouse for the host window it was last asked to, until told to let go of
// that same window, even when the capturing window has gone meanwhile (a pull-down destroyed
// while it held the mouse): a capture never let go would keep every later click from landing.
namespace {
host::HostWindowId captured_host_window = host::kNoHostWindow;
}  // namespace

void set_capture(Window* window) {
    capture = window ? window->handle : 0;
    Window* top = window ? top_level_of(window) : nullptr;
    host::HostWindowId next = top && top->surface ? top->surface->host_window : host::kNoHostWindow;
    if (captured_host_window != host::kNoHostWindow && captured_host_window != next)
        the_host().capture_mouse(captured_host_window, false);
    if (next != host::kNoHostWindow) the_host().capture_mouse(next, true);
    captured_host_window = next;
}

HWND active_window() {
    return live_window(active) ? active : 0;
}

void activate(Window* top_level) {
    HWND now = top_level ? top_level->handle : 0;
    HWND old = live_window(active) ? active : 0;
    if (old == now) return;
    active = now;
    if (Window* previous = live_window(old))
        call_window_proc(previous, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(now), Delivery::Sent);
    if (top_level) {
        {
            std::lock_guard guard(core_lock());
            auto& list = desktop()->children;
            list.erase(std::remove(list.begin(), list.end(), top_level), list.end());
            list.push_back(top_level);
        }
        if (top_level->surface) the_host().raise(top_level->surface->host_window);
        call_window_proc(top_level, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(old), Delivery::Sent);
    }
}

gfx::Point mouse_point(const Window* window, MPARAM mp1) {
    return to_pixels(window->rect.height, POINTL{SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1))});
}

namespace {
thread_local QMSG dispatched_input{};
}  // namespace

void note_dispatched_input(const QMSG& message) {
    dispatched_input = message;
}

gfx::Point mouse_point_on_desktop(const Window* window, ULONG msg, MPARAM mp1) {
    const QMSG& m = dispatched_input;
    if (m.hwnd == window->handle && m.msg == msg && m.mp1 == mp1)
        return to_pixels(desktop()->rect.height, m.ptl);
    gfx::Point local = mouse_point(window, mp1);
    gfx::Rect where = rect_on_desktop(window);
    return {where.x + local.x, where.y + local.y};
}

void take_geometry_from_host(Window* top_level) {
    if (!top_level || !top_level->surface || top_level->role != WindowRole::TopLevel) return;
    int x = 0, y = 0, width = 0, height = 0;
    if (!the_host().query_geometry(top_level->surface->host_window, x, y, width, height) || width <= 0 ||
        height <= 0)
        return;
    set_window_rect(top_level, {x, y, width, height}, HostGeometry::Known);
}

Window* window_at(gfx::Point point) {
    std::lock_guard guard(core_lock());
    auto& tops = desktop()->children;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* window = *it;
        if (!(window->style & WS_VISIBLE) || (window->style & WS_MINIMIZED) || !window->rect.contains(point))
            continue;
        gfx::Point local{point.x - window->rect.x, point.y - window->rect.y};
        for (bool descended = true; descended;) {
            descended = false;
            for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
                if (((*child)->style & WS_VISIBLE) && (*child)->rect.contains(local)) {
                    window = *child;
                    local = {local.x - window->rect.x, local.y - window->rect.y};
                    descended = true;
                    break;
                }
            }
        }
        return window;
    }
    return nullptr;
}

void clear_window_references(Window* window) {
    if (focus == window->handle) focus = 0;
    if (capture == window->handle) set_capture(nullptr);
    if (active == window->handle) active = 0;
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

HWND APIENTRY WinQueryFocus(HWND desktop_window) {
    if (desktop_window != HWND_DESKTOP) {
        set_error(PMERR_INVALID_HWND);
        return NULLHANDLE;
    }
    return focus_window();
}

BOOL APIENTRY WinSetFocus(HWND desktop_window, HWND hwnd) {
    if (desktop_window != HWND_DESKTOP) {
        set_error(PMERR_INVALID_HWND);
        return FALSE;
    }
    if (!hwnd) {
        set_focus(nullptr);
        return TRUE;
    }
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    set_focus(window);
    return TRUE;
}

}  // extern "C"
