// Dialog windows: WinLoadDlg, WinProcessDlg, WinDlgBox, WinDismissDlg and WinDefDlgProc.
//
// WinLoadDlg builds the dialog window from a dialog template: the template's first item is the
// dialog window itself, created with its class (a frame, for every template we have) and its
// control data as the frame-creation flags, at a position in dialog units counted from the
// parent's lower-left corner. The items after it are its controls, each a child of the window
// before it in the tree that the child counts describe, placed in dialog units from its
// parent's lower-left corner and owned by the dialog. Once the frame has handled WM_CREATE and
// the controls exist, the window's procedure is replaced by the dialog procedure, which then
// receives WM_INITDLG (mp1 the control that will get the focus, mp2 the caller's creation
// parameters). A procedure that sets the focus itself returns TRUE; otherwise the focus goes
// to the template's focus item or the first control with WS_TABSTOP.
//
// WinProcessDlg shows and activates the dialog and runs the shared modal loop until
// WinDismissDlg ends it. Meanwhile the owner's top-level window is disabled, so neither the
// mouse nor the keyboard reaches it (a click on it brings the dialog forward instead); it is
// enabled and made active again when the dialog ends. WinDlgBox is WinLoadDlg, WinProcessDlg
// and WinDestroyWindow in one.
//
// WinDefDlgProc handles what is dialog-specific and hands everything else to the procedure
// of the window's class (the frame's), so a dialog without a client still moves, sizes, shows
// its icon and lays out its menu bar. WM_CLOSE dismisses the dialog with DID_CANCEL directly,
// never through a WM_COMMAND: a dialog procedure may consume every command and must still be
// closable. A WM_COMMAND reaching WinDefDlgProc dismisses the dialog with its command value.
// Keys that the focused control leaves alone come up to the dialog: Tab and Shift+Tab move to
// the next and previous control with WS_TABSTOP, the arrow keys move within the control's group
// (an auto radio button is chosen as the focus reaches it), a mnemonic chooses its control (a
// static text's moves the focus to the control after it). Enter presses the push button that
// has the focus, or else the default push button; with neither, and for Esc, WM_COMMAND DID_OK
// or DID_CANCEL is posted with CMDSRC_ACCELERATOR as the source.
//
// A WM_QUIT fetched by the modal loop ends WinProcessDlg with DID_ERROR, the dialog not having
// been dismissed; the loop puts WM_QUIT back for the caller's own loop.
#include <algorithm>
#include <cctype>

#include "controls.h"
#include "core.h"
#include "frame.h"
#include "origin.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {

// What the dialog code keeps about a dialog window, from WinLoadDlg until it is destroyed.
struct DialogState {
    bool dismissed = false;
    ULONG result = DID_ERROR;
    std::vector<HWND> items;  // the template's controls, in its order
    HWND focus = 0;           // the control that gets the focus when the dialog is activated
    bool processed = false;   // a WinProcessDlg has run to its end: the next one starts afresh
};

namespace {

DialogState* dialog_state(Window* window) {
    return window ? window->dialog : nullptr;
}

// Dialog units: a quarter of the system font's average character width across, an eighth of
// its height up. `y` counts from the parent's lower-left corner; the result is top-down.
gfx::Rect dialog_rect(const res::DialogItem& item, const Window* parent) {
    const gfx::Font& font = system_font();
    int unit_x = font.average_char_width(), unit_y = font.height();
    int x = item.x * unit_x / 4, y = item.y * unit_y / 8;
    int width = std::max(item.cx * unit_x / 4, 0), height = std::max(item.cy * unit_y / 8, 0);
    return to_pixels(parent->rect.height, RECTL{x, y, x + width, y + height});
}

const WindowClass* dialog_class(const res::DialogItem& item) {
    if (item.class_is_index) return find_class(predefined_class_name(item.class_index), 0);
    return find_class(item.class_name.c_str(), this_thread().anchor ? this_thread().anchor->handle : 0);
}

// A frame's control data in a template is its creation flags as one 32-bit value.
FRAMECDATA frame_data(const res::DialogItem& item, HMODULE module) {
    ULONG flags = 0;
    const auto& data = item.control_data;
    if (data.size() >= 4) flags = data[0] | (data[1] << 8) | (data[2] << 16) | (ULONG(data[3]) << 24);
    return {sizeof(FRAMECDATA), flags, USHORT(module), 0};
}

// Creates the windows of items [first, first + count of the tree under it) below `parent`.
// Returns the index after the subtree, or 0 when a window could not be made.
size_t create_items(const res::DialogTemplate& dialog, size_t at, Window* parent, HWND owner,
                    DialogState& state) {
    const res::DialogItem& item = dialog.items[at];
    const WindowClass* window_class = dialog_class(item);
    if (!window_class) {
        set_error(PMERR_CLASS_NOT_FOUND);
        return 0;
    }
    PVOID data = item.control_data.empty() ? nullptr : const_cast<uint8_t*>(item.control_data.data());
    HWND hwnd = create_window(parent, window_class, item.text.c_str(), item.style, dialog_rect(item, parent),
                              owner, item.id, data, nullptr);
    Window* window = hwnd ? own_window_from_handle(hwnd) : nullptr;
    if (!window) return 0;
    state.items.push_back(hwnd);
    size_t next = at + 1;
    for (uint16_t child = 0; child < item.children; ++child)
        if (!(next = create_items(dialog, next, window, owner, state))) return 0;
    return next;
}

// Creates the dialog window of a template with its controls, or returns NULLHANDLE with the
// error set. `focus_item` receives the template's focus item (0xFFFF for none), `visible`
// whether the template shows the dialog once it is loaded.
HWND create_dialog_from(const res::DialogTemplate& parsed, Window* parent, HWND owner, HMODULE module,
                        uint16_t& focus_item, bool& visible);

HWND create_dialog(Window* parent, HWND owner, HMODULE module, ULONG id, uint16_t& focus_item, bool& visible,
                   const res::DialogTemplate* given) {
    if (given) return create_dialog_from(*given, parent, owner, module, focus_item, visible);
    auto bytes = find_resource(module, RT_DIALOG, USHORT(id));
    if (!bytes) return NULLHANDLE;
    auto parsed = res::parse_dialog(*bytes);
    if (!parsed || parsed->items.empty()) {
        refuse_damaged_resource("dialog", id);
        return NULLHANDLE;
    }
    return create_dialog_from(*parsed, parent, owner, module, focus_item, visible);
}

// The dialog window of a template that holds at least its first item.
HWND create_dialog_from(const res::DialogTemplate& parsed, Window* parent, HWND owner, HMODULE module,
                        uint16_t& focus_item, bool& visible) {
    const res::DialogItem& item = parsed.items.front();
    const WindowClass* window_class = dialog_class(item);
    if (!window_class) {
        set_error(PMERR_CLASS_NOT_FOUND);
        return NULLHANDLE;
    }
    FRAMECDATA data = frame_data(item, module);
    PVOID creation_data = window_class->index == kFrameClass ? static_cast<PVOID>(&data)
                          : item.control_data.empty()        ? nullptr
                                                             : const_cast<uint8_t*>(item.control_data.data());
    HWND hwnd = create_window(parent, window_class, item.text.c_str(), item.style & ~WS_VISIBLE,
                              dialog_rect(item, parent), owner, item.id, creation_data, nullptr);
    Window* window = hwnd ? own_window_from_handle(hwnd) : nullptr;
    if (!window) return NULLHANDLE;
    window->dialog = new DialogState;
    size_t next = 1;
    for (uint16_t child = 0; child < item.children && next; ++child)
        next = create_items(parsed, next, window, hwnd, *window->dialog);
    if (!next) {
        ERRORID error = last_error();
        WinDestroyWindow(hwnd);
        set_error(ERRORIDERROR(error));
        return NULLHANDLE;
    }
    focus_item = parsed.focus_item;
    visible = item.style & WS_VISIBLE;
    return hwnd;
}

void dismiss(DialogState* state, HWND hwnd, ULONG result) {
    trace_call("WinDismissDlg", hwnd, result);
    if (!state->dismissed) state->result = result;
    state->dismissed = true;
    WinShowWindow(hwnd, FALSE);
}

// ---- Focus and keys ----------------------------------------------------------------------

Window* live_item(HWND hwnd) {
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    return window && !window->destroying ? window : nullptr;
}

// Shown once its dialog is: the dialog itself may not be shown yet (WM_INITDLG comes first).
bool shown_in_dialog(const Window* control) {
    for (const Window* w = control; w && w->parent && w->parent != desktop(); w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool can_take_focus(const Window* control) {
    return control && shown_in_dialog(control) && !is_disabled(control) &&
           !(control->window_class && control->window_class->index == kStaticClass);
}

bool contains(const Window* ancestor, const Window* window) {
    for (const Window* w = window; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

// The index of the item that has the focus or holds it, or -1.
int focused_item(DialogState* state) {
    Window* focus = live_item(focus_window());
    for (size_t i = 0; focus && i < state->items.size(); ++i)
        if (Window* item = live_item(state->items[i]); item && contains(item, focus)) return int(i);
    return -1;
}

Window* first_tab_stop(DialogState* state) {
    for (HWND hwnd : state->items)
        if (Window* item = live_item(hwnd); can_take_focus(item) && (item->style & WS_TABSTOP)) return item;
    for (HWND hwnd : state->items)
        if (Window* item = live_item(hwnd); can_take_focus(item)) return item;
    return nullptr;
}

// A radio button group is entered at its checked button.
Window* group_entry(Window* item) {
    if (!is_radio_button(item)) return item;
    for (Window* other : control_group(item))
        if (is_radio_button(other) && can_take_focus(other) &&
            SHORT1FROMMR(WinSendMsg(other->handle, BM_QUERYCHECK, nullptr, nullptr)))
            return other;
    return item;
}

void tab(DialogState* state, bool backwards) {
    int count = int(state->items.size());
    int at = focused_item(state);
    for (int step = 1; step <= count; ++step) {
        int index = at < 0 ? (backwards ? count - step : step - 1)
                           : ((at + (backwards ? -step : step)) % count + count) % count;
        Window* item = live_item(state->items[size_t(index)]);
        if (can_take_focus(item) && (item->style & WS_TABSTOP)) {
            set_focus(group_entry(item));
            return;
        }
    }
}

void arrow(DialogState* state, bool backwards) {
    int at = focused_item(state);
    if (at < 0) return;
    Window* current = live_item(state->items[size_t(at)]);
    std::vector<Window*> group = control_group(current);
    auto it = std::find(group.begin(), group.end(), current);
    if (it == group.end()) return;
    int count = int(group.size()), here = int(it - group.begin());
    for (int step = 1; step < count; ++step) {
        Window* next = group[size_t(((here + (backwards ? -step : step)) % count + count) % count)];
        if (!can_take_focus(next)) continue;
        set_focus(next);
        if (is_radio_button(next) && (next->style & BS_PRIMARYSTYLES) == BS_AUTORADIOBUTTON)
            WinSendMsg(next->handle, BM_CLICK, nullptr, nullptr);
        return;
    }
}

// The push button that Enter presses: the focused one, else the default one.
bool has_default_button(DialogState* state) {
    for (HWND hwnd : state->items)
        if (Window* item = live_item(hwnd); is_push_button(item) && (item->style & BS_DEFAULT)) return true;
    return false;
}

Window* enter_button(DialogState* state) {
    int at = focused_item(state);
    Window* focused = at >= 0 ? live_item(state->items[size_t(at)]) : nullptr;
    if (is_push_button(focused) && can_take_focus(focused)) return focused;
    for (HWND hwnd : state->items)
        if (Window* item = live_item(hwnd);
            is_push_button(item) && (item->style & BS_DEFAULT) && can_take_focus(item))
            return item;
    return nullptr;
}

// Chooses the control with this mnemonic: a button is focused and clicked, a label passes the
// focus to the control after it. False when no control has it.
bool mnemonic(DialogState* state, USHORT character) {
    for (size_t i = 0; i < state->items.size(); ++i) {
        Window* item = live_item(state->items[i]);
        if (!item || !is_visible(item) || is_disabled(item)) continue;
        if (!WinSendMsg(item->handle, WM_MATCHMNEMONIC, MPFROMSHORT(character), nullptr)) continue;
        if (!can_take_focus(item)) {  // a label
            for (size_t j = i + 1; j < state->items.size(); ++j)
                if (Window* next = live_item(state->items[j]); can_take_focus(next)) {
                    set_focus(group_entry(next));
                    break;
                }
            return true;
        }
        set_focus(item);
        if (is_button(item)) WinSendMsg(item->handle, BM_CLICK, nullptr, nullptr);
        return true;
    }
    return false;
}

MRESULT post_command(HWND hwnd, USHORT command) {
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return MRFROMLONG(TRUE);
}

// The dialog's keys; nullopt for keys left to the frame.
std::optional<MRESULT> dialog_key(Window* dialog, MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), character = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    DialogState* state = dialog_state(dialog);
    bool up = flags & KC_KEYUP, alt = flags & KC_ALT, ctrl = flags & KC_CTRL;
    bool has_items = state && !state->items.empty();
    if ((flags & KC_VIRTUALKEY) && !alt && !ctrl) {
        switch (vk) {
            case VK_NEWLINE:
            case VK_ENTER:
                if (up) return MRFROMLONG(TRUE);
                if (Window* button = state ? enter_button(state) : nullptr) {
                    WinSendMsg(button->handle, BM_CLICK, nullptr, nullptr);
                    return MRFROMLONG(TRUE);
                }
                // A default button greyed (OK until the input is valid) keeps Enter from ending.
                if (state && has_default_button(state)) return MRFROMLONG(TRUE);
                return post_command(dialog->handle, DID_OK);
            case VK_ESC: return up ? MRFROMLONG(TRUE) : post_command(dialog->handle, DID_CANCEL);
            case VK_TAB:
            case VK_BACKTAB:
                if (!has_items) return std::nullopt;
                if (!up) tab(state, vk == VK_BACKTAB || (flags & KC_SHIFT));
                return MRFROMLONG(TRUE);
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (!has_items) return std::nullopt;
                if (!up) arrow(state, vk == VK_LEFT || vk == VK_UP);
                return MRFROMLONG(TRUE);
            default: break;
        }
    }
    // A mnemonic: with Alt always, alone unless an entry field takes the letters.
    bool letter = (flags & KC_CHAR) && character > ' ' && !ctrl && !up;
    if (letter && has_items) {
        int at = focused_item(state);
        bool typing = at >= 0 && is_entry_field(live_item(state->items[size_t(at)]));
        if ((alt || !typing) && mnemonic(state, character)) return MRFROMLONG(TRUE);
    }
    return std::nullopt;
}

// The procedure of the window's class (the frame's): the default of everything that is not
// dialog-specific.
MRESULT class_default(Window* window, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PFNWP proc = window->window_class ? window->window_class->proc : nullptr;
    if (!proc || proc == window->proc) return WinDefWindowProc(window->handle, msg, mp1, mp2);
    return proc(window->handle, msg, mp1, mp2);
}

// Focus follows the dialog's activation: kept on the control it was on when the dialog was
// left, given back when it is activated again.
MRESULT activation(Window* dialog, MPARAM mp1, MPARAM mp2) {
    DialogState* state = dialog_state(dialog);
    bool active = SHORT1FROMMP(mp1);
    if (state && !active) {
        int at = focused_item(state);
        if (at >= 0) state->focus = focus_window();
    }
    MRESULT result = class_default(dialog, WM_ACTIVATE, mp1, mp2);
    if (state && active && !state->items.empty()) {
        Window* focus = live_item(state->focus);
        if (!focus || !contains(dialog, focus) || !can_take_focus(focus)) focus = first_tab_stop(state);
        if (focus) set_focus(focus);
    }
    return result;
}

// ---- Loading and running ---------------------------------------------------------------

enum class ShowLoaded { AsTemplateSays, Never };

HWND load_dialog(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                 PVOID create_params, ShowLoaded show, const res::DialogTemplate* given = nullptr) {
    if (!this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return NULLHANDLE;
    }
    Window* parent_window = parent == HWND_DESKTOP || !parent ? desktop() : own_window_from_handle(parent);
    if (!parent_window) return NULLHANDLE;
    if (owner && owner != HWND_DESKTOP && !window_from_handle(owner)) return NULLHANDLE;
    if (!dialog_proc || dialog_id > 0xFFFF) {
        set_error(PMERR_INVALID_PARAMETER);
        return NULLHANDLE;
    }
    uint16_t focus_item = 0xFFFF;
    bool visible = false;
    HWND hwnd = create_dialog(parent_window, owner == HWND_DESKTOP ? NULLHANDLE : owner, module, dialog_id,
                              focus_item, visible, given);
    Window* window = hwnd ? own_window_from_handle(hwnd) : nullptr;
    if (!window) return NULLHANDLE;
    DialogState* state = window->dialog;
    // The template's focus item counts the dialog window as item 0.
    if (focus_item != 0xFFFF && focus_item >= 1 && focus_item <= state->items.size())
        state->focus = state->items[focus_item - 1];
    if (!state->focus)
        if (Window* first = first_tab_stop(state)) state->focus = group_entry(first)->handle;
    window->proc = dialog_proc;
    MRESULT focus_set = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(state->focus), MPFROMP(create_params));
    if (!(window = live_item(hwnd))) return NULLHANDLE;
    if (focus_set) {  // the procedure chose the focus itself
        Window* focus = live_item(focus_window());
        if (focus && contains(window, focus) && focus != window) state->focus = focus->handle;
    }
    if (visible && show == ShowLoaded::AsTemplateSays && !state->dismissed)
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    return hwnd;
}

// The owner's top-level window, which a modal dialog keeps disabled; nullptr for none.
Window* owner_to_disable(Window* dialog) {
    if (!dialog->owner) return nullptr;
    const void* owner_queue = handle_owner(dialog->owner);
    if (owner_queue != this_thread().queue.get()) return nullptr;  // another thread's: not ours to block
    Window* owner = live_item(dialog->owner);
    Window* top = owner ? top_level_of(owner) : nullptr;
    if (!top || top == dialog || (top->style & WS_DISABLED)) return nullptr;
    return top;
}

}  // namespace

HWND load_dialog_from_template(const res::DialogTemplate& dialog, HWND owner, PFNWP dialog_proc,
                               PVOID create_params) {
    if (dialog.items.empty()) {
        set_error(PMERR_INVALID_PARAMETER);
        return NULLHANDLE;
    }
    return load_dialog(HWND_DESKTOP, owner, dialog_proc, NULLHANDLE, 0, create_params, ShowLoaded::Never,
                       &dialog);
}

void forget_dialog(Window* window) {
    delete window->dialog;
    window->dialog = nullptr;
}

void bring_forward(Window* top_level) {
    activate(top_level);
    if (top_level->surface) the_host().raise(top_level->surface->host_window);
}

Window* modal_stand_in(Window* top_level) {
    if (!top_level || !(top_level->style & WS_DISABLED)) return nullptr;
    for (int depth = 0; top_level && (top_level->style & WS_DISABLED) && depth < 16; ++depth) {
        Window* found = nullptr;
        {
            std::lock_guard guard(core_lock());
            auto& tops = desktop()->children;
            for (auto it = tops.rbegin(); it != tops.rend() && !found; ++it) {
                Window* other = *it;
                if (other == top_level || !other->dialog || !(other->style & WS_VISIBLE)) continue;
                auto* owner = static_cast<Window*>(handle_object(other->owner, HandleKind::Window));
                if (owner && top_level_of(owner) == top_level) found = other;
            }
        }
        if (!found) return nullptr;
        top_level = found;
    }
    return top_level;
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

HWND APIENTRY WinLoadDlg(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                         PVOID create_params) {
    return load_dialog(parent, owner, dialog_proc, module, dialog_id, create_params,
                       ShowLoaded::AsTemplateSays);
}

ULONG APIENTRY WinProcessDlg(HWND hwnd) {
    Window* window = own_window_from_handle(hwnd);
    DialogState* state = dialog_state(window);
    if (!state) {
        if (window) set_error(PMERR_INVALID_HWND);
        return DID_ERROR;
    }
    if (state->processed) {  // a dialog kept with WinLoadDlg, run again
        state->processed = false;
        state->dismissed = false;
        state->result = DID_ERROR;
    }
    if (state->dismissed) return state->result;
    Window* blocked = owner_to_disable(window);
    HWND blocked_hwnd = blocked ? blocked->handle : NULLHANDLE;
    if (blocked) WinEnableWindow(blocked_hwnd, FALSE);
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
    run_modal_loop(hwnd, [hwnd] {
        DialogState* running = dialog_state(live_item(hwnd));
        return !running || running->dismissed;
    });
    if (blocked_hwnd && WinIsWindow(0, blocked_hwnd)) {
        WinEnableWindow(blocked_hwnd, TRUE);
        HWND active = active_window();
        if (!active || active == hwnd) activate(own_window_from_handle(blocked_hwnd));
    }
    window = live_item(hwnd);
    state = dialog_state(window);
    if (state) state->processed = true;
    return state && state->dismissed ? state->result : DID_ERROR;
}

ULONG APIENTRY WinDlgBox(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                         PVOID create_params) {
    HWND hwnd = load_dialog(parent, owner, dialog_proc, module, dialog_id, create_params, ShowLoaded::Never);
    if (!hwnd) return DID_ERROR;
    ULONG result = WinProcessDlg(hwnd);
    if (WinIsWindow(0, hwnd)) WinDestroyWindow(hwnd);
    return result;
}

BOOL APIENTRY WinDismissDlg(HWND hwnd, ULONG result) {
    Window* window = own_window_from_handle(hwnd);
    DialogState* state = dialog_state(window);
    if (!state) {
        if (window) set_error(PMERR_INVALID_HWND);  // a window, but no dialog
        return FALSE;
    }
    dismiss(state, hwnd, result);
    return TRUE;
}

MRESULT APIENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (tracing()) trace_message(TraceKind::DefDialog, hwnd, msg, mp1, mp2);
    switch (msg) {
        case WM_INITDLG: return MRFROMLONG(FALSE);  // the focus is left to the system
        case WM_CLOSE:
        case WM_COMMAND: {
            if (DialogState* state = dialog_state(window))
                dismiss(state, hwnd, msg == WM_CLOSE ? ULONG(DID_CANCEL) : ULONG(SHORT1FROMMP(mp1)));
            return nullptr;
        }
        case WM_CHAR:
            if (auto used = dialog_key(window, mp1, mp2)) return *used;
            return class_default(window, msg, mp1, mp2);
        case WM_ACTIVATE: return activation(window, mp1, mp2);
        default: return class_default(window, msg, mp1, mp2);
    }
}

MRESULT APIENTRY WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND item = WinWindowFromID(dialog, id);
    return item ? WinSendMsg(item, msg, mp1, mp2) : nullptr;
}

ULONG APIENTRY WinQueryDlgItemText(HWND dialog, ULONG id, LONG buffer_length, PSZ buffer) {
    HWND item = WinWindowFromID(dialog, id);
    if (!item) {
        if (buffer && buffer_length > 0) buffer[0] = '\0';
        return 0;
    }
    return ULONG(WinQueryWindowText(item, buffer_length, buffer));
}

BOOL APIENTRY WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text) {
    HWND item = WinWindowFromID(dialog, id);
    return item ? WinSetWindowText(item, text) : FALSE;
}

}  // extern "C"
