// The entry field class (WC_ENTRYFIELD): one line of text the user types.
//
// The text is the window's text (WinQueryWindowText, WinQueryDlgItemText read it). Typed
// characters go in at the cursor; Backspace and Delete take one out; Left, Right, Home and End
// move the cursor; a click puts it where the pointer is. The text scrolls sideways to keep the
// cursor in view. ES_READONLY refuses changes from the keyboard, ES_UNREADABLE shows stars,
// EM_SETTEXTLIMIT bounds the length (32 by default). The owner hears WM_CONTROL with
// EN_SETFOCUS, EN_KILLFOCUS and, after each change, EN_CHANGE. Keys the field does not use
// (Tab, Enter, Esc) go up to the dialog.
#include <algorithm>

#include "controls.h"

namespace pm::win {
namespace {

struct EntryState {
    size_t cursor = 0;
    size_t scroll = 0;  // the first character shown
    size_t limit = 32;
    bool changed = false;  // since the last EM_QUERYCHANGED
};

EntryState* state_of(Window* entry) { return static_cast<EntryState*>(entry->control_state); }

int margin() { return 3 * pixel_scale(); }

void notify(Window* entry, USHORT code) {
    if (!entry->owner) return;
    WinSendMsg(entry->owner, WM_CONTROL, MPFROM2SHORT(USHORT(entry->id), code), MPFROMHWND(entry->handle));
}

std::string shown_text(Window* entry) {
    if (entry->style & ES_UNREADABLE) return std::string(entry->text.size(), '*');
    return entry->text;
}

// Moves the first character shown so that the cursor is inside the field.
void keep_cursor_in_view(Window* entry) {
    EntryState* state = state_of(entry);
    const gfx::Font& font = system_font();
    std::string text = shown_text(entry);
    int room = std::max(entry->rect.width - 2 * margin() - 2 * pixel_scale(), 1);
    if (state->scroll > state->cursor) state->scroll = state->cursor;
    while (state->scroll < state->cursor &&
           font.measure(std::string_view(text).substr(state->scroll, state->cursor - state->scroll)) > room)
        ++state->scroll;
}

void set_text(Window* entry, std::string text, size_t cursor) {
    {
        std::lock_guard guard(core_lock());  // other threads may read a window's text
        entry->text = std::move(text);
    }
    EntryState* state = state_of(entry);
    state->cursor = std::min(cursor, entry->text.size());
    state->changed = true;
    keep_cursor_in_view(entry);
    invalidate_all(entry);
    notify(entry, EN_CHANGE);
}

void move_cursor(Window* entry, size_t cursor) {
    state_of(entry)->cursor = std::min(cursor, entry->text.size());
    keep_cursor_in_view(entry);
    invalidate_all(entry);
}

void paint(Window* entry) {
    PaintScope scope(entry, PaintScope::Area::Whole);
    gfx::Painter& p = scope.painter();
    gfx::Rect all = scope.bounds();
    int s = pixel_scale();
    EntryState* state = state_of(entry);
    bool disabled = is_disabled(entry);
    p.fill_rect(all, disabled || (entry->style & ES_READONLY) ? color::face : color::window);
    if (entry->style & ES_MARGIN) {
        p.bevel(all, gfx::Painter::Bevel::Sunken, color::light, color::shadow, s);
        p.frame_rect(all.inset(s), color::dark, s);
    } else {
        p.frame_rect(all, color::shadow, s);
    }
    const gfx::Font& font = system_font();
    std::string text = shown_text(entry);
    std::string_view visible = std::string_view(text).substr(std::min(state->scroll, text.size()));
    int x = margin(), baseline = (all.height - font.height()) / 2 + font.ascent();
    gfx::Painter inside = p.sub(all.inset(2 * s));
    inside.text(font, x - 2 * s, baseline - 2 * s, visible, disabled ? color::disabled_text : color::text);
    if (focus_window() == entry->handle) {
        int cursor_x = x + font.measure(visible.substr(0, state->cursor - std::min(state->scroll, state->cursor)));
        p.fill_rect({cursor_x, baseline - font.ascent(), s, font.height()}, color::dark);
    }
}

// Where in the text a point of the field lies: before the character it is nearest to.
size_t position_at(Window* entry, int x) {
    EntryState* state = state_of(entry);
    const gfx::Font& font = system_font();
    std::string text = shown_text(entry);
    size_t at = std::min(state->scroll, text.size());
    int left = margin();
    while (at < text.size()) {
        int width = font.measure(std::string_view(text).substr(at, 1));
        if (x < left + width / 2) break;
        left += width;
        ++at;
    }
    return at;
}

MRESULT key(Window* entry, MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2), character = SHORT1FROMMP(mp2);
    if (flags & KC_KEYUP) return WinDefWindowProc(entry->handle, WM_CHAR, mp1, mp2);
    EntryState* state = state_of(entry);
    bool read_only = entry->style & ES_READONLY;
    std::string text = entry->text;
    if (flags & KC_VIRTUALKEY) {
        switch (vk) {
            case VK_LEFT: move_cursor(entry, state->cursor ? state->cursor - 1 : 0); return MRFROMLONG(TRUE);
            case VK_RIGHT: move_cursor(entry, state->cursor + 1); return MRFROMLONG(TRUE);
            case VK_HOME: move_cursor(entry, 0); return MRFROMLONG(TRUE);
            case VK_END: move_cursor(entry, text.size()); return MRFROMLONG(TRUE);
            case VK_BACKSPACE:
                if (!read_only && state->cursor > 0) set_text(entry, text.erase(state->cursor - 1, 1), state->cursor - 1);
                return MRFROMLONG(TRUE);
            case VK_DELETE:
                if (!read_only && state->cursor < text.size()) set_text(entry, text.erase(state->cursor, 1), state->cursor);
                return MRFROMLONG(TRUE);
            default: break;
        }
    }
    bool typed = (flags & KC_CHAR) && !(flags & (KC_ALT | KC_CTRL)) && character >= ' ' && character < 0x100;
    if (!typed) return WinDefWindowProc(entry->handle, WM_CHAR, mp1, mp2);
    if (read_only || text.size() >= state->limit) return MRFROMLONG(TRUE);  // refused
    text.insert(state->cursor, 1, char(character));
    set_text(entry, text, state->cursor + 1);
    return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY entry_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* entry = own_window_from_handle(hwnd);
    if (!entry) return nullptr;
    EntryState* state = state_of(entry);
    switch (msg) {
        case WM_CREATE:
            entry->control_state = new EntryState;
            state_of(entry)->cursor = entry->text.size();
            return nullptr;
        case WM_DESTROY:
            delete state;
            entry->control_state = nullptr;
            return nullptr;
        case WM_PAINT: paint(entry); return nullptr;
        case WM_CHAR: return key(entry, mp1, mp2);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
            set_focus(entry);
            move_cursor(entry, position_at(entry, mouse_point(entry, mp1).x));
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP:
        case WM_MOUSEMOVE: return MRFROMLONG(TRUE);
        case WM_SETFOCUS:
            invalidate_all(entry);
            notify(entry, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS);
            return nullptr;
        case WM_ENABLE: invalidate_all(entry); return nullptr;
        case WM_SETWINDOWPARAMS: {
            MRESULT result = WinDefWindowProc(hwnd, msg, mp1, mp2);
            const auto* params = static_cast<const WNDPARAMS*>(mp1);
            if (params && (params->fsStatus & WPM_TEXT)) {
                state->cursor = entry->text.size();
                state->scroll = 0;
                keep_cursor_in_view(entry);
                state->changed = true;
                notify(entry, EN_CHANGE);
            }
            return result;
        }
        case EM_SETTEXTLIMIT: state->limit = std::min<size_t>(SHORT1FROMMP(mp1), 0x7FFF); return MRFROMLONG(TRUE);
        case EM_QUERYCHANGED: {
            bool changed = state->changed;
            state->changed = false;
            return MRFROMLONG(changed ? TRUE : FALSE);
        }
        case EM_QUERYSEL: return MRFROM2SHORT(USHORT(state->cursor), USHORT(state->cursor));
        case EM_SETSEL:
            move_cursor(entry, SHORT2FROMMP(mp1));
            return MRFROMLONG(TRUE);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

bool is_entry_field(const Window* window) {
    return window && window->window_class && window->window_class->index == kEntryFieldClass;
}

void register_entry_field_class() { register_builtin_class(kEntryFieldClass, "entry field", entry_proc, 0); }

}  // namespace pm::win
