// The frame window class (WC_FRAME): border, title bar, system menu, minimise and maximise
// buttons, menu bar and client, laid out and kept in step.
//
// The frame passes menu commands (WM_COMMAND) to its client and turns system commands
// (WM_SYSCOMMAND) into window actions: Close sends WM_CLOSE to the client (or to the frame
// itself when it has none, as a dialog does), and the client's default procedure posts WM_QUIT.
// Keys that nobody else used arrive here: Alt+F4 closes, Alt+Space opens the system menu,
// F10 or a lone Alt enters the menu bar, Alt+letter opens the menu bar item with that mnemonic.
// Moving and sizing are tracked by the frame itself, so they work with or without a window
// manager; the title bar moves, the border sizes, a double click on the title bar maximises or
// restores.
#include "frame.h"

#include <algorithm>

#include "trace.h"

namespace pm::win {

namespace {

// The least size a user can give a frame, in pixels at scale 1.
constexpr int kLeastWidth = 120;
constexpr int kLeastHeight = 60;
// Read at each call, not stored, so that the limit follows pixel_scale(). It bounds mouse and
// keyboard sizing, the limits given to the host and the size from shell_position().
int minimum_width() {
    return kLeastWidth * pixel_scale();
}
int minimum_height() {
    return kLeastHeight * pixel_scale();
}
// Counts the positions shell_position() has handed out. All frames in the process share it, so
// successive frames step across the desktop.
int cascade_step = 0;

// Finds one of the frame's parts by its FID_ number. A frame need not have the part, so callers
// test the result for null.
Window* control(Window* frame, ULONG id) {
    return child_from_id(frame, id);
}

// Takes a point in the frame's own coordinates and returns the kEdge bits a press there would
// drag, or 0 inside the border. Near a corner the border counts for both edges over the length of
// a title bar's height. With a border of 4 and a corner of 24, point (10, 2) is in the top border
// and within 24 of the left, so it gives left and top; (100, 2) in a wide frame gives top alone.
int edges_at(Window* frame, gfx::Point p) {
    int b = border_width(frame), corner = title_bar_height();
    const gfx::Rect& r = frame->rect;
    int edges = 0;
    if (p.x < b || (p.x < corner && (p.y < b || p.y >= r.height - b))) edges |= kEdgeLeft;
    if (p.x >= r.width - b || (p.x >= r.width - corner && (p.y < b || p.y >= r.height - b)))
        edges |= kEdgeRight;
    if (p.y < b || (p.y < corner && (p.x < b || p.x >= r.width - b))) edges |= kEdgeTop;
    if (p.y >= r.height - b || (p.y >= r.height - corner && (p.x < b || p.x >= r.width - b)))
        edges |= kEdgeBottom;
    return edges;
}

// Works from the rectangle and point saved at the press, not from the frame's present rectangle,
// so the steps of a drag do not add up and a pointer that returns to its start brings back the old
// size. Both points must be in desktop coordinates.
gfx::Rect tracked_rect(const FrameState& state, gfx::Point now) {
    int dx = now.x - state.press_point.x, dy = now.y - state.press_point.y;
    gfx::Rect r = state.press_rect;
    if (state.tracking == FrameState::Tracking::Move) return r.translated(dx, dy);
    if (state.size_edges & kEdgeLeft) {
        // Dragging the left edge must leave the right edge where it was, also once the least width
        // is reached. At scale 1, with x 100 and width 200, a drag of 150 to the right gives a
        // width of max(50, 120) = 120 and x = 300 - 120 = 180. The right edge has to be read
        // before the width is changed. The top edge works the same way.
        int width = std::max(r.width - dx, minimum_width());
        r.x = r.right() - width;
        r.width = width;
    }
    if (state.size_edges & kEdgeRight) r.width = std::max(r.width + dx, minimum_width());
    if (state.size_edges & kEdgeTop) {
        int height = std::max(r.height - dy, minimum_height());
        r.y = r.bottom() - height;
        r.height = height;
    }
    if (state.size_edges & kEdgeBottom) r.height = std::max(r.height + dy, minimum_height());
    return r;
}

// Starts a move or a size, by mouse or by keyboard. The saved rectangle is the base for
// tracked_rect() and what Esc goes back to in keyboard_track(); the point matters to mouse
// tracking alone. The window must be a frame whose state exists.
void begin_tracking(Window* frame, FrameState::Tracking kind, gfx::Point point, int edges) {
    FrameState* state = frame_state(frame);
    state->tracking = kind;
    state->size_edges = edges;
    state->press_point = point;
    state->press_rect = frame->rect;
}

// ---- System commands ---------------------------------------------------------------------

// Whether the host's window manager places the frame when it is minimised, maximised or
// restored: the frame then only asks it, and takes the state and the geometry it is given as
// they come (input.cpp), so that the window manager's idea of the frame and ours stay one.
bool window_manager_decides(Window* frame) {
    // Without a surface there is no host window to ask about, and the frame changes its own state.
    return frame->surface && the_host().window_manager_decides(frame->surface->host_window);
}

// Leaves the frame's rectangle and WS_MAXIMIZED alone, so a maximised frame that is minimised
// comes back maximised. When the window manager decides, the style is not touched here either.
void minimize(Window* frame) {
    if (window_manager_decides(frame)) return the_host().minimize(frame->surface->host_window);
    change_style(frame, 0, WS_MINIMIZED);
    if (frame->surface) the_host().minimize(frame->surface->host_window);
}

void maximize(Window* frame) {
    // A second pass would store the maximised rectangle in restore_rect and lose the size to go
    // back to.
    if (frame->style & WS_MAXIMIZED) return;
    // A minimised frame takes the path below even when the window manager decides.
    if (window_manager_decides(frame) && !(frame->style & WS_MINIMIZED))
        return the_host().maximize(frame->surface->host_window);
    // Must come before set_window_rect() below, which replaces the rectangle that restore() needs.
    frame->restore_rect = frame->rect;
    change_style(frame, WS_MINIMIZED, WS_MAXIMIZED);  // from minimised straight to maximised
    // The host first, so that a window manager keeps the size before as the one to restore.
    if (frame->surface) the_host().maximize(frame->surface->host_window);
    set_window_rect(frame, {0, 0, desktop()->rect.width, desktop()->rect.height});
    // The second button now shows the restore picture, which paint_button() chooses from
    // WS_MAXIMIZED.
    if (Window* buttons = control(frame, FID_MINMAX)) invalidate_all(buttons);
}

// Undoes one state at a time, the minimised one first. A frame that is both minimised and
// maximised becomes maximised at the first call and gets restore_rect back at the second. A frame
// in neither state is left as it is.
void restore(Window* frame) {
    if (frame->style & WS_MINIMIZED) {
        if (window_manager_decides(frame)) return the_host().restore(frame->surface->host_window);
        change_style(frame, WS_MINIMIZED, 0);
        if (frame->surface) the_host().restore(frame->surface->host_window);
        return;
    }
    if (!(frame->style & WS_MAXIMIZED)) return;
    if (window_manager_decides(frame)) return the_host().restore(frame->surface->host_window);
    change_style(frame, WS_MAXIMIZED, 0);
    if (frame->surface) the_host().restore(frame->surface->host_window);
    set_window_rect(frame, frame->restore_rect);
    if (Window* buttons = control(frame, FID_MINMAX)) invalidate_all(buttons);
}

// Starts keyboard use of a menu the frame has, and does nothing if it lacks one. With show_submenu
// the pull-down opens at once, as for the system menu; without it the bar is entered with nothing
// pulled down.
void open_menu(Window* frame, ULONG id, bool show_submenu) {
    if (Window* menu = control(frame, id))
        WinSendMsg(menu->handle, MM_STARTMENUMODE, MPFROMSHORT(show_submenu ? TRUE : FALSE),
                   MPFROMSHORT(FALSE));
}

// Carries out a system command at once. It is reached through WM_SYSCOMMAND and also called
// directly for a double click on the title bar. A command not listed here is ignored.
MRESULT system_command(Window* frame, USHORT command) {
    switch (command) {
        case SC_CLOSE: {
            Window* client = control(frame, FID_CLIENT);
            WinSendMsg(client ? client->handle : frame->handle, WM_CLOSE, nullptr, nullptr);
            return nullptr;
        }
        case SC_MINIMIZE: minimize(frame); return nullptr;
        case SC_MAXIMIZE: maximize(frame); return nullptr;
        case SC_RESTORE: restore(frame); return nullptr;
        case SC_MOVE:
        case SC_SIZE: {
            FrameState* state = frame_state(frame);
            // Sets up a move or size by arrow keys. The empty point is never used, since
            // keyboard_track() works from the present rectangle, and the right and bottom edges
            // are the ones its arrow keys shift when sizing.
            begin_tracking(
                frame,
                command == SC_MOVE ? FrameState::Tracking::KeyboardMove : FrameState::Tracking::KeyboardSize,
                {}, kEdgeRight | kEdgeBottom);
            // The frame needs the focus before the loop starts, or the arrow keys would go to the
            // client and not reach frame_char().
            set_focus(frame);
            // Messages are handled inside this call until the tracking kind goes back to None,
            // which keyboard_track() does on Enter or Esc. The command therefore returns only when
            // the move or size is over.
            run_modal_loop(frame->handle, [state] { return state->tracking == FrameState::Tracking::None; });
            return nullptr;
        }
        case SC_SYSMENU: open_menu(frame, FID_SYSMENU, true); return nullptr;
        case SC_APPMENU: open_menu(frame, FID_MENU, false); return nullptr;
        default: return nullptr;
    }
}

// ---- Keys --------------------------------------------------------------------------------

bool keyboard_track(Window* frame, FrameState* state, USHORT flags, USHORT vk) {
    // Returns false when no keyboard move or size is going on, which leaves the key to
    // frame_char(). During one it returns true for each key, so that no shortcut acts in the
    // middle of it.
    if (state->tracking != FrameState::Tracking::KeyboardMove &&
        state->tracking != FrameState::Tracking::KeyboardSize)
        return false;
    // Releases are swallowed too; otherwise letting go of a lone Alt would open the menu bar while
    // the frame is being moved.
    if (flags & KC_KEYUP) return true;
    const int step = 8 * pixel_scale();
    gfx::Rect r = frame->rect;
    bool move = state->tracking == FrameState::Tracking::KeyboardMove;
    switch (vk) {
        // The same arrow moves the frame or changes its size, with the top left corner fixed when
        // sizing. Shrinking stops at the least size: at scale 1 a width of 125 becomes max(117,
        // 120) = 120. Growing has no limit here.
        case VK_LEFT: move ? r.x -= step : r.width = std::max(r.width - step, minimum_width()); break;
        case VK_RIGHT: move ? r.x += step : r.width += step; break;
        case VK_UP: move ? r.y -= step : r.height = std::max(r.height - step, minimum_height()); break;
        case VK_DOWN: move ? r.y += step : r.height += step; break;
        // Esc takes back all steps since the start, then ends the tracking in the same way as
        // Enter, which keeps the rectangle reached so far.
        case VK_ESC: r = state->press_rect; [[fallthrough]];
        case VK_NEWLINE:
        case VK_ENTER:
            // This ends the modal loop in system_command(). The focus it took for the frame then
            // goes back to the client; a frame without one keeps it.
            state->tracking = FrameState::Tracking::None;
            if (Window* client = control(frame, FID_CLIENT)) set_focus(client);
            break;
        default: return true;
    }
    set_window_rect(frame, r);
    return true;
}

// Answers TRUE when the key was used. A running keyboard move or size comes first, then the fixed
// shortcuts, and last the mnemonics of the menu bar, so a mnemonic cannot take a system key.
MRESULT frame_char(Window* frame, MPARAM mp1, MPARAM mp2) {
    FrameState* state = frame_state(frame);
    USHORT flags = SHORT1FROMMP(mp1), character = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    if (keyboard_track(frame, state, flags, vk)) return MRFROMLONG(TRUE);
    bool up = flags & KC_KEYUP, alt = flags & KC_ALT;
    auto command = [&](USHORT sc) {
        // Posted, not sent: WM_CHAR is answered before the command runs, so the modal loop of
        // SC_MOVE or SC_SIZE does not run inside the handling of the key that started it.
        WinPostMsg(frame->handle, WM_SYSCOMMAND, MPFROMSHORT(sc), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return MRFROMLONG(TRUE);
    };
    // KC_LONEKEY marks a release with no other key in between, so Alt opens the menu bar only if
    // it was not part of a combination. Other releases are reported as unused, and everything
    // below deals with presses.
    if (up) return vk == VK_ALT && (flags & KC_LONEKEY) ? command(SC_APPMENU) : MRFROMLONG(FALSE);
    if (alt && vk == VK_F4) return command(SC_CLOSE);
    // The system menu's other keys, as its items show them.
    static constexpr struct {
        USHORT vk, command;
    } kSystemKeys[] = {
        {VK_F5, SC_RESTORE}, {VK_F7, SC_MOVE}, {VK_F8, SC_SIZE}, {VK_F9, SC_MINIMIZE}, {VK_F10, SC_MAXIMIZE}};
    for (const auto& key : kSystemKeys)
        if (alt && vk == key.vk) return command(key.command);
    if (alt && (vk == VK_SPACE || character == ' ')) return command(SC_SYSMENU);
    // Alt+F10 has already been taken as maximise by the table above; F10 without Alt enters the
    // menu bar.
    if (vk == VK_F10 && !alt) return command(SC_APPMENU);
    // Leaves out the space, control characters and keys that carry no character, whose code is 0.
    // The menu's own answer is returned, so the menu decides whether the letter counts as used.
    if (alt && character > ' ') {
        Window* menu = control(frame, FID_MENU);
        if (menu) return WinSendMsg(menu->handle, WMP_MENU_MNEMONIC, MPFROMSHORT(character), nullptr);
    }
    return MRFROMLONG(FALSE);
}

// ---- Painting ----------------------------------------------------------------------------

void paint_frame(Window* frame) {
    PaintScope scope(frame);
    gfx::Painter& p = scope.painter();
    gfx::Rect all = scope.bounds();
    int b = border_width(frame);
    p.fill_rect(all, color::face);
    // The look follows the width in pixels, not the border flag. For a width of 4, the inset of 3
    // puts the shadow line on the innermost pixel of the border, right beside the contents.
    if (b >= 2) {
        p.bevel(all, gfx::Painter::Bevel::Raised, color::light, color::shadow);
        p.frame_rect(all.inset(b - 1), color::shadow);
    } else if (b == 1) {
        p.frame_rect(all, color::dark);
    }
    Window* client = control(frame, FID_CLIENT);
    if (client && (client->style & WS_VISIBLE)) {
        RECTL area{0, 0, client->rect.width, client->rect.height};
        // The client is asked whether its background should be filled for it: a nonzero answer
        // makes the frame do so, zero means the client sees to it. The area sent is in the
        // client's coordinates, whereas the fill uses the client's place in the frame.
        if (WinSendMsg(client->handle, WM_ERASEBACKGROUND, nullptr, MPFROMP(&area)))
            p.fill_rect(client->rect, color::window);
    }
}

// ---- The frame procedure -----------------------------------------------------------------

void give_host_icon(Window* frame) {
    // Does nothing until there is both an image and a host window. Either can come first, so it is
    // called on WM_SETICON and again on WM_SHOW.
    const gfx::Image* image = pointer_image(frame_state(frame)->icon);
    if (image && frame->surface) the_host().set_icon(frame->surface->host_window, *image);
}

// A sizable frame may be resized and maximised through the host's window manager too, down
// to the least size a user can give it here (or its own size, if it was made smaller).
void give_host_size_limits(Window* frame) {
    if (!frame->surface || frame->role != WindowRole::TopLevel) return;
    // The state's flags hold the FS_ border styles as well as the creation flags, so a frame made
    // sizable by style alone counts too. The size is read now, at WM_SHOW, and later resizing does
    // not change the limits given.
    bool sizable = frame_state(frame)->flags & FCF_SIZEBORDER;
    the_host().set_size_limits(frame->surface->host_window, sizable,
                               std::min(minimum_width(), frame->rect.width),
                               std::min(minimum_height(), frame->rect.height));
}

// Whether the host lists the frame among the user's windows (its task bar and window
// switcher). FCF_TASKLIST asks for that. A top-level frame that nothing owns and that has a
// minimise button is listed as well: minimised or buried under other programs' windows, it
// could otherwise not be found again on a desktop of today, where the task bar is the only
// way back to a minimised window. Owned frames come and go with their owner.
host::TaskbarEntry taskbar_entry(const Window* frame, ULONG flags) {
    if (flags & FCF_TASKLIST) return host::TaskbarEntry::Shown;
    // No owner can be written in three ways: a null handle, HWND_DESKTOP or the desktop's real
    // handle.
    bool unowned = frame->owner == NULLHANDLE || frame->owner == HWND_DESKTOP ||
                   frame->owner == desktop()->handle;
    if (frame->parent == desktop() && unowned && (flags & FCF_MINBUTTON)) return host::TaskbarEntry::Shown;
    return host::TaskbarEntry::Hidden;
}

// Runs during WM_CREATE, so these parts exist before WinCreateStdWindow() adds the client. They
// are created without a size and get their places from layout_frame(). Without creation data the
// flags come from the frame's style alone, and no menu, table or icon is loaded.
void create_controls(Window* frame, const FRAMECDATA* data) {
    FrameState* state = frame_state(frame);
    state->flags = data ? data->flCreateFlags : 0;
    // Border styles are turned into the matching FCF_ flags, so that border_width() and the mouse
    // code need to look in one place only.
    if (frame->style & FS_SIZEBORDER) state->flags |= FCF_SIZEBORDER;
    if (frame->style & FS_DLGBORDER) state->flags |= FCF_DLGBORDER;
    if (frame->style & FS_BORDER) state->flags |= FCF_BORDER;
    frame->taskbar = taskbar_entry(frame, state->flags);
    if (state->flags & FCF_TITLEBAR)
        create_window(frame, find_class(WC_TITLEBAR, 0), frame->text.c_str(), WS_VISIBLE, {}, frame->handle,
                      FID_TITLEBAR, nullptr, nullptr);
    if (state->flags & FCF_SYSMENU) create_system_menu(frame);
    // One window serves both buttons; button_at() works out from its shape and the flags which of
    // them it holds.
    if (state->flags & (FCF_MINBUTTON | FCF_MAXBUTTON)) {
        create_window(frame, find_class(predefined_class_name(kMinMaxClass), 0), "", WS_VISIBLE, {},
                      frame->handle, FID_MINMAX, nullptr, nullptr);
    }
    // The flag is cleared when the menu cannot be loaded, so the flags tell what the frame really
    // has. Unlike the table and the icon below, the thread's error is not put back here.
    if ((state->flags & FCF_MENU) && data && !load_menu(frame, data->hmodResources, data->idResources))
        state->flags &= ~FCF_MENU;
    // FCF_STANDARD asks for a table that many programs do not have: none is no failure.
    if ((state->flags & FCF_ACCELTABLE) && data) {
        // The lookup may set the thread's error when nothing is found. It is saved and put back,
        // so that the caller does not see an error for a frame that was created properly.
        ERRORID before = last_error();
        state->accel = load_accel_table(data->hmodResources, data->idResources);
        // Marks a table that was loaded here and that WM_DESTROY must therefore destroy.
        state->owns_accel = state->accel != 0;
        if (!state->accel) state->flags &= ~FCF_ACCELTABLE;
        this_thread().error = before;
    }
    // FCF_ICON: the pointer of the frame's resource ID is its icon; as with the table, a program
    // may have none.
    if ((state->flags & FCF_ICON) && data) {
        ERRORID before = last_error();
        state->icon = WinLoadPointer(HWND_DESKTOP, data->hmodResources, data->idResources);
        if (!state->icon) state->flags &= ~FCF_ICON;
        this_thread().error = before;
    }
}

// What of the frame and its windows is invalid, to be put back as it was.
void note_invalid(Window* window, std::vector<std::pair<Window*, gfx::Rect>>& areas) {
    // Walks the whole tree below the window, parents first. The list holds plain pointers, so it
    // is good only as long as none of these windows is destroyed.
    areas.emplace_back(window, window->invalid);
    for (Window* child : window->children) note_invalid(child, areas);
}

// A frame's text shows only in its title bar: the default procedure's repaint of the whole
// window (the client's drawing too) is taken back, and the title bar is drawn at once.
MRESULT set_text(Window* frame, MPARAM mp1, MPARAM mp2) {
    // The order matters: the areas are noted, the default procedure stores the text and marks the
    // window for repaint, and the noted areas are put back. Only then is the title bar given its
    // text, since putting the areas back later would undo its own repaint.
    std::vector<std::pair<Window*, gfx::Rect>> invalid_before;
    note_invalid(frame, invalid_before);
    MRESULT result = WinDefWindowProc(frame->handle, WM_SETWINDOWPARAMS, mp1, mp2);
    for (auto& [window, area] : invalid_before) window->invalid = area;
    const auto* params = static_cast<const WNDPARAMS*>(mp1);
    Window* title = control(frame, FID_TITLEBAR);
    // The message can carry other parameters than the text; the title bar is concerned only when
    // WPM_TEXT is set.
    if (title && params && (params->fsStatus & WPM_TEXT)) {
        WinSendMsg(title->handle, WM_SETWINDOWPARAMS, mp1, mp2);
        update_now(title);  // on the screen before WinSetWindowText returns
    }
    return result;
}

// Keeps the flag that paint_title() reads for its colours and repaints the title bar. Becoming
// active also gives the focus to the client, or to the frame if it has none; becoming inactive
// leaves the focus alone.
void set_active(Window* frame, bool active) {
    FrameState* state = frame_state(frame);
    state->active = active;
    for (Window* child : frame->children)
        if (child->id == FID_TITLEBAR) invalidate_all(child);
    if (!active) return;
    Window* client = control(frame, FID_CLIENT);
    set_focus(client ? client : frame);
}

// Sizes the frame by its border. A press on an edge starts tracking, each move applies
// tracked_rect(), and the release applies the last position before it ends. Moves outside a mouse
// size are reported as unused.
MRESULT mouse(Window* frame, ULONG msg, MPARAM mp1) {
    FrameState* state = frame_state(frame);
    if (msg == WM_BUTTON1DOWN) {
        int edges = (state->flags & FCF_SIZEBORDER) ? edges_at(frame, mouse_point(frame, mp1)) : 0;
        if (edges && !(frame->style & WS_MAXIMIZED)) {
            // The edge is found in the frame's coordinates, but tracking uses the desktop's,
            // because the frame's own origin shifts while its left or top edge is dragged.
            begin_tracking(frame, FrameState::Tracking::Size, mouse_point_on_desktop(frame, msg, mp1), edges);
            // With the capture, moves and the release still arrive when the pointer leaves the
            // thin border.
            set_capture(frame);
        }
        return MRFROMLONG(TRUE);
    }
    if (state->tracking != FrameState::Tracking::Size) return MRFROMLONG(FALSE);
    set_window_rect(frame, tracked_rect(*state, mouse_point_on_desktop(frame, msg, mp1)));
    if (msg == WM_BUTTON1UP) {
        state->tracking = FrameState::Tracking::None;
        set_capture(nullptr);
    }
    return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* frame = own_window_from_handle(hwnd);
    if (!frame) return nullptr;
    switch (msg) {
        case WM_CREATE:
            // The state has to exist before create_controls(), which fills it in, and before the
            // controls, which look it up through their parent.
            frame->control_state = new FrameState;
            create_controls(frame, static_cast<const FRAMECDATA*>(mp1));
            return nullptr;
        case WM_DESTROY:
            // The table must go before the state that holds its handle. Clearing the pointer
            // afterwards makes frame_state() return null, which layout_frame() and the title bar
            // code test for.
            if (frame_state(frame)->owns_accel) destroy_accel_table(frame_state(frame)->accel);
            delete frame_state(frame);
            frame->control_state = nullptr;
            return nullptr;
        case WM_SIZE:
        case WM_UPDATEFRAME:
        case WM_FORMATFRAME: layout_frame(frame); return MRFROMLONG(TRUE);
        case WM_PAINT: paint_frame(frame); return nullptr;
        // Nothing is left to erase, as paint_frame() fills the whole frame itself.
        case WM_ERASEBACKGROUND: return MRFROMLONG(FALSE);
        case WM_ACTIVATE: set_active(frame, SHORT1FROMMP(mp1)); return nullptr;
        case WM_SETWINDOWPARAMS: return set_text(frame, mp1, mp2);
        case WM_SETICON:
            frame_state(frame)->icon = HPTR(LONGFROMMP(mp1));
            give_host_icon(frame);
            if (Window* menu = control(frame, FID_SYSMENU)) invalidate_all(menu);
            return MRFROMLONG(TRUE);
        case WM_SHOW:  // a dialog gets its icon before its host window exists
            if (SHORT1FROMMP(mp1)) {
                give_host_icon(frame);
                give_host_size_limits(frame);
            }
            return nullptr;
        case WM_QUERYICON: return MRFROMLONG(frame_state(frame)->icon);
        // Commands and help requests go to the client with their parameters unchanged, and its
        // answer is returned. Without a client they are dropped.
        case WM_COMMAND:
        case WM_HELP: {
            Window* client = control(frame, FID_CLIENT);
            return client ? WinSendMsg(client->handle, msg, mp1, mp2) : nullptr;
        }
        case WM_INITMENU:
        case WM_MENUSELECT:
        case WM_MENUEND: {  // what the frame's menus tell it is the client's to hear
            Window* client = control(frame, FID_CLIENT);
            return client ? WinSendMsg(client->handle, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
        }
        case WM_SYSCOMMAND: return system_command(frame, SHORT1FROMMP(mp1));
        // A WM_CLOSE sent straight to the frame reaches the client as SC_CLOSE would make it. Only
        // a frame without a client passes it to the default procedure.
        case WM_CLOSE: {
            Window* client = control(frame, FID_CLIENT);
            if (client) return WinSendMsg(client->handle, WM_CLOSE, mp1, mp2);
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        }
        case WM_CHAR: return frame_char(frame, mp1, mp2);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_MOUSEMOVE: return mouse(frame, msg, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- Title bar ---------------------------------------------------------------------------

MRESULT title_mouse(Window* title, ULONG msg, MPARAM mp1) {
    Window* frame = title->parent;
    FrameState* state = frame_state(frame);
    // The state is null when the parent is not of the frame class or has already given up its
    // state.
    if (!state) return nullptr;
    if (msg == WM_BUTTON1DBLCLK) {
        system_command(frame, frame->style & WS_MAXIMIZED ? SC_RESTORE : SC_MAXIMIZE);
        return MRFROMLONG(TRUE);
    }
    // A maximised frame cannot be dragged; it has to be restored first.
    if (msg == WM_BUTTON1DOWN && !(frame->style & WS_MAXIMIZED)) {
        // Desktop coordinates are needed because the title bar travels with the frame: measured in
        // the title bar, the pointer would hardly seem to move.
        begin_tracking(frame, FrameState::Tracking::Move, mouse_point_on_desktop(title, msg, mp1), 0);
        set_capture(title);
        return MRFROMLONG(TRUE);
    }
    // Moves that belong to no drag stop here. The release passes on, so the frame gets its last
    // position before tracking ends.
    if (state->tracking != FrameState::Tracking::Move) return nullptr;
    set_window_rect(frame, tracked_rect(*state, mouse_point_on_desktop(title, msg, mp1)));
    if (msg == WM_BUTTON1UP) {
        state->tracking = FrameState::Tracking::None;
        set_capture(nullptr);
    }
    return MRFROMLONG(TRUE);
}

void paint_title(Window* title) {
    PaintScope scope(title);
    gfx::Painter& p = scope.painter();
    FrameState* state = frame_state(title->parent);
    bool active = state && state->active;
    gfx::Rect all = scope.bounds();
    p.fill_rect(all, active ? color::active_title : color::inactive_title);
    const gfx::Font& font = system_font();
    int width = font.measure(title->text);
    // Centres the text but keeps at least 4 pixels on the left, so that a long title shows its
    // beginning. In a bar 200 wide, text of 100 starts at 50; text of 300 would start at -50 and
    // is moved to 4.
    int x = std::max(4, (all.width - width) / 2);
    // Centres the line of text in height, then goes down to its baseline. For a bar of 24 and a
    // font of height 16 and ascent 12 this is 4 + 12 = 16.
    int baseline = (all.height - font.height()) / 2 + font.ascent();
    p.text(font, x, baseline, title->text, active ? color::active_title_text : color::inactive_title_text);
}

MRESULT EXPENTRY title_bar_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* title = own_window_from_handle(hwnd);
    if (!title) return nullptr;
    switch (msg) {
        case WM_PAINT: paint_title(title); return nullptr;
        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_BUTTON1DBLCLK:
        case WM_MOUSEMOVE: return title_mouse(title, msg, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- Minimise and maximise buttons -------------------------------------------------------

// The buttons in their order from the left; the second one restores a maximised frame.
enum class MinMaxButton { None = -1, Minimize, Maximize };

// The button on which the press began, kept until the release, and whether the pointer is over it
// now. A button is drawn sunken only when both hold.
struct ButtonsState {
    MinMaxButton pressed = MinMaxButton::None;
    bool inside = false;
};

// Finds the button under a point in the window's coordinates, or None outside it. layout_frame()
// makes each button a square, so width divided by height gives their number. A single button can
// be either one, which the frame's flags settle.
MinMaxButton button_at(Window* buttons, gfx::Point p) {
    if (p.y < 0 || p.y >= buttons->rect.height || p.x < 0 || p.x >= buttons->rect.width)
        return MinMaxButton::None;
    int count = buttons->rect.width / std::max(1, buttons->rect.height);
    if (count <= 1) {
        FrameState* state = frame_state(buttons->parent);
        return state && (state->flags & FCF_MINBUTTON) ? MinMaxButton::Minimize : MinMaxButton::Maximize;
    }
    // The test at the top ensures that p.x is at least 0 and less than the width, so the result is
    // 0 or 1, the values of the two buttons. With a width of 48, x 23 gives 46 / 48 = 0 and x 30
    // gives 60 / 48 = 1.
    return MinMaxButton(p.x * 2 / buttons->rect.width);
}

void paint_button(gfx::Painter& p, gfx::Rect r, MinMaxButton which, bool maximized, bool pressed) {
    p.fill_rect(r, color::face);
    p.bevel(r, pressed ? gfx::Painter::Bevel::Sunken : gfx::Painter::Bevel::Raised, color::light,
            color::shadow);
    // The picture scales with the button: a height of 24 gives s = 8, hence a maximise square of
    // 17 pixels, 8 to each side of the centre.
    int s = std::max(3, r.height / 3), cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    // A pressed button's picture shifts one pixel right and down, along with the sunken bevel.
    if (pressed) ++cx, ++cy;
    if (which == MinMaxButton::Minimize) {
        p.fill_rect({cx - 1, cy - 1, 3, 3}, color::dark);  // minimise: a small square
    } else if (!maximized) {
        p.frame_rect({cx - s, cy - s, 2 * s + 1, 2 * s + 1}, color::dark);  // maximise: a large one
        p.hline(cx - s, cy - s + 1, 2 * s + 1, color::dark);
    } else {
        p.frame_rect({cx - s + 2, cy - s, 2 * s - 1, 2 * s - 1}, color::dark);  // restore: two
        // The front square is filled before it is outlined, so that it hides the part of the rear
        // square behind it.
        p.fill_rect({cx - s, cy - s + 3, 2 * s - 1, 2 * s - 1}, color::face);
        p.frame_rect({cx - s, cy - s + 3, 2 * s - 1, 2 * s - 1}, color::dark);
    }
}

void paint_buttons(Window* buttons) {
    PaintScope scope(buttons);
    auto* state = static_cast<ButtonsState*>(buttons->control_state);
    FrameState* frame = frame_state(buttons->parent);
    // Both limits matter before the first layout, when the size can be zero: the inner one
    // prevents a division by zero, the outer one keeps the count at one or more.
    int h = buttons->rect.height, count = std::max(1, buttons->rect.width / std::max(1, h));
    for (int i = 0; i < count; ++i) {
        // With two buttons the index is the enum value itself. A lone button has index 0 whichever
        // it is, so button_at() is asked for its kind.
        MinMaxButton which = count == 2 ? MinMaxButton(i) : button_at(buttons, {0, 0});
        bool pressed = state->pressed == which && state->inside;
        paint_button(scope.painter(), {i * h, 0, h, h}, which,
                     frame && (buttons->parent->style & WS_MAXIMIZED), pressed);
    }
}

MRESULT EXPENTRY minmax_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* buttons = own_window_from_handle(hwnd);
    if (!buttons) return nullptr;
    // Still null during WM_CREATE, which makes the state, so that case must not use this variable.
    auto* state = static_cast<ButtonsState*>(buttons->control_state);
    switch (msg) {
        case WM_CREATE: buttons->control_state = new ButtonsState; return nullptr;
        case WM_DESTROY:
            delete state;
            buttons->control_state = nullptr;
            return nullptr;
        case WM_PAINT: paint_buttons(buttons); return nullptr;
        case WM_BUTTON1DOWN:
            state->pressed = button_at(buttons, mouse_point(buttons, mp1));
            state->inside = true;
            // The capture brings the moves and the release here even outside the buttons, so a
            // press cannot stay stuck when the pointer leaves.
            set_capture(buttons);
            invalidate_all(buttons);
            return MRFROMLONG(TRUE);
        case WM_MOUSEMOVE:
            if (state->pressed != MinMaxButton::None) {
                // Sliding off the pressed button raises it and sliding back lowers it again. A
                // repaint is asked for only when this changes, not at each move.
                bool inside = button_at(buttons, mouse_point(buttons, mp1)) == state->pressed;
                if (inside != state->inside) invalidate_all(buttons);
                state->inside = inside;
            }
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP: {
            // Copied first, because the state is reset before the decision below is made.
            MinMaxButton pressed = state->pressed;
            bool inside = button_at(buttons, mouse_point(buttons, mp1)) == pressed;
            state->pressed = MinMaxButton::None;
            set_capture(nullptr);
            invalidate_all(buttons);
            // Letting go elsewhere cancels the press. The test for None is needed as well: a
            // release outside the buttons with no press before it finds None on both sides, and so
            // counts as inside.
            if (pressed != MinMaxButton::None && inside) {
                USHORT command = pressed == MinMaxButton::Minimize         ? SC_MINIMIZE
                                 : (buttons->parent->style & WS_MAXIMIZED) ? SC_RESTORE
                                                                           : SC_MAXIMIZE;
                // Posted, so the command runs after the release has been dealt with and the
                // capture given up.
                WinPostMsg(buttons->parent->handle, WM_SYSCOMMAND, MPFROMSHORT(command),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
            }
            return MRFROMLONG(TRUE);
        }
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Gives a new frame three fifths of the desktop's width and half its height, each at least the
// minimum, and shifts each one by 24 scaled pixels from the last. On a 1000 by 800 desktop at
// scale 1 the first is 600 by 400 at (100, 80), the second at (124, 104); the ninth starts again
// at (100, 80).
gfx::Rect shell_position() {
    const gfx::Rect& d = desktop()->rect;
    int width = std::max(minimum_width(), d.width * 3 / 5), height = std::max(minimum_height(), d.height / 2);
    int step = (cascade_step++ % 8) * 24 * pixel_scale();
    return {d.width / 10 + step, d.height / 10 + step, width, height};
}

}  // namespace

// Other classes keep different data in control_state, such as ButtonsState, so the class is
// checked before the cast. The result is null for any other window, and for a frame before
// WM_CREATE or after WM_DESTROY.
FrameState* frame_state(Window* frame) {
    if (!frame || !frame->window_class || frame->window_class->index != kFrameClass) return nullptr;
    return static_cast<FrameState*>(frame->control_state);
}

// Leaves 4 scaled pixels above and below the text. The same value is the side of the system menu
// and the buttons, and the reach of the corners in edges_at().
int title_bar_height() {
    return system_font().height() + 8 * pixel_scale();
}

// Casts without checking the class, unlike frame_state(), so it must be given a frame. When
// several border flags are set the widest wins; a frame without state has no border.
int border_width(const Window* frame) {
    auto* state = static_cast<const FrameState*>(frame->control_state);
    ULONG flags = state ? state->flags : 0;
    if (flags & FCF_SIZEBORDER) return 4 * pixel_scale();
    if (flags & FCF_DLGBORDER) return 3 * pixel_scale();
    if (flags & FCF_BORDER) return pixel_scale();
    return 0;
}

// Places the parts from the top down, each taking its height from what is left, and the client
// gets the rest. With width 300, height 200, border 4 and bar height 24, the system menu is at x
// 4, two buttons at 296 - 48 = 248, and the title between them from 28, 220 wide. Without a menu
// bar the client starts at y 28 and is 200 - 4 - 28 = 168 high.
void layout_frame(Window* frame) {
    FrameState* state = frame_state(frame);
    if (!state) return;
    int b = border_width(frame), t = title_bar_height();
    int w = frame->rect.width, h = frame->rect.height;
    int top = b;
    int left = b, right = w - b;
    // The system menu and the buttons share the title bar's row and are placed only when there is
    // one.
    if (Window* title = control(frame, FID_TITLEBAR)) {
        if (Window* sys = control(frame, FID_SYSMENU)) {
            set_window_rect(sys, {left, top, t, t});
            left += t;
        }
        if (Window* buttons = control(frame, FID_MINMAX)) {
            int count = ((state->flags & FCF_MINBUTTON) ? 1 : 0) + ((state->flags & FCF_MAXBUTTON) ? 1 : 0);
            set_window_rect(buttons, {right - count * t, top, count * t, t});
            right -= count * t;
        }
        // The width is held at zero or more, since in a very narrow frame the system menu and the
        // buttons can take more than there is.
        set_window_rect(title, {left, top, std::max(right - left, 0), t});
        top += t;
    }
    if (Window* menu = control(frame, FID_MENU)) {
        int width = std::max(w - 2 * b, 0);
        // The menu bar is asked how high it must be for this width, so the width has to be settled
        // first. An answer of zero or less gives it the height of a title bar.
        int height = int(
            LONGFROMMR(WinSendMsg(menu->handle, WMP_MENU_BAR_HEIGHT, MPFROMLONG(width), nullptr)));
        if (height <= 0) height = t;
        set_window_rect(menu, {b, top, width, height});
        top += height;
    }
    if (Window* client = control(frame, FID_CLIENT))
        set_window_rect(client, {b, top, std::max(w - 2 * b, 0), std::max(h - b - top, 0)});
    invalidate_all(frame);
}

// Must run before the first frame is created, because the find_class() calls here look these
// classes up. Of the three, only the frame itself is registered with CS_FRAME.
void register_frame_classes() {
    register_builtin_class(kFrameClass, "frame", frame_proc, CS_FRAME);
    register_builtin_class(kTitleBarClass, "title bar", title_bar_proc, 0);
    register_builtin_class(kMinMaxClass, "min/max buttons", minmax_proc, 0);
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

// Creates a frame with its controls, adds the client if a class is named, lays them out and only
// then shows the frame. Arguments are checked before a window is made, so a bad one leaves nothing
// behind. It returns the frame's handle, or a null handle on failure.
extern "C" HWND APIENTRY WinCreateStdWindow(HWND parent, ULONG frame_style, PULONG create_flags,
                                            PCSZ client_class, PCSZ title, ULONG client_style, HMODULE module,
                                            ULONG resource_id, PHWND client) {
    // Cleared first, so that the caller finds a null client handle on each early return.
    if (client) *client = NULLHANDLE;
    if (!this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return NULLHANDLE;
    }
    Window* parent_window = parent == HWND_DESKTOP ? desktop() : own_window_from_handle(parent);
    if (!parent_window) return NULLHANDLE;
    // FRAMECDATA holds the resource ID in 16 bits. A larger one would be cut short and name
    // another resource: 0x10001 would become 1.
    if (!create_flags || resource_id > 0xFFFF) {
        set_error(PMERR_INVALID_PARAMETER);
        return NULLHANDLE;
    }
    const WindowClass* client_window_class = nullptr;
    // No class name means a frame without a client, whereas a name that is not registered is an
    // error.
    if (client_class && !(client_window_class = find_class(client_class, 0))) {
        set_error(PMERR_CLASS_NOT_FOUND);
        return NULLHANDLE;
    }
    // Handed to the frame as the first parameter of WM_CREATE, where create_controls() reads it.
    FRAMECDATA data{sizeof(FRAMECDATA), *create_flags, USHORT(module), USHORT(resource_id)};
    // A place is chosen only for a frame directly on the desktop. Otherwise the rectangle is empty
    // and cascade_step does not advance.
    gfx::Rect rect = (*create_flags & FCF_SHELLPOSITION) && parent_window == desktop() ? shell_position()
                                                                                       : pm::gfx::Rect{};
    Window* frame_window = nullptr;
    // WS_VISIBLE is held back so that the frame does not appear before it has its client and its
    // layout.
    HWND frame = create_window(parent_window, find_class(WC_FRAME, 0), title, frame_style & ~WS_VISIBLE, rect,
                               0, 0, &data, nullptr);
    if (!frame || !(frame_window = own_window_from_handle(frame))) return NULLHANDLE;
    HWND client_window = NULLHANDLE;
    if (client_window_class) {
        // The client is visible from the start but has no size until layout_frame() below, and is
        // not seen before the frame is shown.
        client_window = create_window(frame_window, client_window_class, nullptr, client_style | WS_VISIBLE,
                                      {}, frame, FID_CLIENT, nullptr, nullptr);
    }
    layout_frame(frame_window);
    // Neither SWP_MOVE nor SWP_SIZE is given, so the zeros are ignored and the frame keeps its
    // rectangle. A frame created without WS_VISIBLE is left for the caller to show.
    if (frame_style & WS_VISIBLE) WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    // Filled in last: while the client handles its WM_CREATE, the caller's variable still holds a
    // null handle.
    if (client) *client = client_window;
    return frame;
}
