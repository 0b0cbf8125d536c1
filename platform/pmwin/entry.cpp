// The entry field class (WC_ENTRYFIELD): one line of text the user types.
//
// The text is the window's text (WinQueryWindowText, WinQueryDlgItemText read it). The field
// has a cursor and a selection, the characters between the cursor and its anchor: typed
// characters and pasted text replace the selection, or go in at the cursor; Backspace and
// Delete take out the selection or one character. Left, Right, Home and End move the cursor
// (Ctrl+Left and Ctrl+Right by words), with Shift they select; a click puts the cursor where
// the pointer is, a drag or a Shift+click selects, a double click selects a word. Getting the
// focus selects the whole text, so what the user types replaces what the program put there.
// Cut, copy and paste (Shift+Delete, Ctrl+Insert, Shift+Insert, or Ctrl+X, C and V; EM_CUT,
// EM_COPY, EM_PASTE, EM_CLEAR) go through the host's clipboard; Ctrl+A selects all. The text
// scrolls sideways to keep the cursor in view. ES_READONLY refuses changes, ES_UNREADABLE shows
// stars and keeps its text off the clipboard, ES_MARGIN draws a sunken border with a margin
// (a plain frame without it). EM_SETTEXTLIMIT bounds the length (32 by default):
// WinSetWindowText cuts a longer text to it, typing and pasting stop at it, and a longer text
// given at creation raises it. The owner hears WM_CONTROL with EN_SETFOCUS, EN_KILLFOCUS and,
// after each change, EN_CHANGE. Keys the field does not use (Tab, Enter, Esc) go up to the
// dialog.
//
// Every operation costs at most a pass over the text: only the characters on view are
// measured.
#include <algorithm>
#include <cctype>

#include "controls.h"

namespace pm::win {
namespace {

constexpr size_t kMaxLimit = 0x7FFF;

struct EntryState {
    size_t cursor = 0;
    size_t anchor = 0;  // the selection's other end; the cursor's place when nothing is selected
    size_t scroll = 0;  // the first character shown
    size_t limit = 32;
    bool changed = false;  // since the last EM_QUERYCHANGED
    bool dragging = false;
};

EntryState* state_of(Window* entry) {
    return static_cast<EntryState*>(entry->control_state);
}

int margin() {
    return 3 * pixel_scale();
}

void notify(Window* entry, USHORT code) {
    if (!entry->owner) return;
    WinSendMsg(entry->owner, WM_CONTROL, MPFROM2SHORT(USHORT(entry->id), code), MPFROMHWND(entry->handle));
}

size_t selection_start(const EntryState* state) {
    return std::min(state->cursor, state->anchor);
}
size_t selection_end(const EntryState* state) {
    return std::max(state->cursor, state->anchor);
}

// The character shown for text[at].
char shown_char(const Window* entry, size_t at) {
    return entry->style & ES_UNREADABLE ? '*' : entry->text[at];
}

int char_width(const Window* entry, size_t at) {
    char c = shown_char(entry, at);
    return system_font().measure(std::string_view(&c, 1));
}

// The characters from `from` to `to`, as shown.
std::string shown(const Window* entry, size_t from, size_t to) {
    if (entry->style & ES_UNREADABLE) return std::string(to - from, '*');
    return entry->text.substr(from, to - from);
}

int room(const Window* entry) {
    return std::max(entry->rect.width - 2 * margin() - 2 * pixel_scale(), 1);
}

// Moves the first character shown so that the cursor is inside the field, and no room is left
// empty on the right while text is hidden on the left. Widths add up (the font has no
// kerning), so walking back over what fits, from the cursor and from the end, is enough.
void keep_cursor_in_view(Window* entry) {
    EntryState* state = state_of(entry);
    int space = room(entry);
    size_t end = entry->text.size(), tail = end;
    for (int width = 0; tail > 0;) {
        width += char_width(entry, tail - 1);
        if (width > space) break;
        --tail;
    }
    state->scroll = std::min({state->scroll, state->cursor, tail});
    int width = 0;
    for (size_t first = state->cursor; first > state->scroll; --first) {
        width += char_width(entry, first - 1);
        if (width > space) {
            state->scroll = first;
            return;
        }
    }
}

void select(Window* entry, size_t anchor, size_t cursor) {
    EntryState* state = state_of(entry);
    state->anchor = std::min(anchor, entry->text.size());
    state->cursor = std::min(cursor, entry->text.size());
    keep_cursor_in_view(entry);
    invalidate_all(entry);
}

// Moves the cursor; with `extend` the anchor stays, so the selection grows or shrinks.
void move_cursor(Window* entry, size_t cursor, bool extend) {
    select(entry, extend ? state_of(entry)->anchor : cursor, cursor);
}

void set_text(Window* entry, std::string text, size_t cursor) {
    {
        std::lock_guard guard(core_lock());  // other threads may read a window's text
        entry->text = std::move(text);
    }
    EntryState* state = state_of(entry);
    state->changed = true;
    select(entry, cursor, cursor);
    notify(entry, EN_CHANGE);
}

// Puts `insert` in place of the selection, as much of it as the limit leaves room for; false
// when nothing changed.
bool replace_selection(Window* entry, std::string_view insert) {
    EntryState* state = state_of(entry);
    size_t from = selection_start(state), to = selection_end(state);
    size_t kept = entry->text.size() - (to - from);
    size_t fits = kept >= state->limit ? 0 : state->limit - kept;
    insert = insert.substr(0, fits);
    if (insert.empty() && from == to) return false;
    std::string text;
    text.reserve(kept + insert.size());
    text.append(entry->text, 0, from).append(insert).append(entry->text, to);
    set_text(entry, std::move(text), from + insert.size());
    return true;
}

bool copy_selection(Window* entry) {
    EntryState* state = state_of(entry);
    if ((entry->style & ES_UNREADABLE) || state->cursor == state->anchor) return false;
    std::string_view text(entry->text);
    size_t from = selection_start(state);
    the_host().set_clipboard_text(gfx::cp437_to_utf8(text.substr(from, selection_end(state) - from)));
    return true;
}

// The clipboard's first line, without control characters.
std::string clipboard_line() {
    std::string text = gfx::utf8_to_cp437(the_host().clipboard_text());
    text = text.substr(0, text.find_first_of("\r\n"));
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }),
        text.end());
    return text;
}

enum class Edit { Cut, Copy, Paste, Clear };

bool edit(Window* entry, Edit what) {
    bool read_only = entry->style & ES_READONLY;
    switch (what) {
        case Edit::Copy: return copy_selection(entry);
        case Edit::Cut: return !read_only && copy_selection(entry) && replace_selection(entry, "");
        case Edit::Clear:
            return !read_only && state_of(entry)->cursor != state_of(entry)->anchor &&
                   replace_selection(entry, "");
        case Edit::Paste: {
            if (read_only) return false;
            std::string line = clipboard_line();
            return !line.empty() && replace_selection(entry, line);
        }
    }
    return false;
}

bool is_word_char(const Window* entry, size_t at) {
    auto c = static_cast<unsigned char>(entry->text[at]);
    return std::isalnum(c) || c >= 0x80 || c == '_';
}

// The start of the word before `at`, and the end of the word after it (Ctrl+arrows).
size_t word_before(const Window* entry, size_t at) {
    while (at > 0 && !is_word_char(entry, at - 1)) --at;
    while (at > 0 && is_word_char(entry, at - 1)) --at;
    return at;
}
size_t word_after(const Window* entry, size_t at) {
    size_t end = entry->text.size();
    while (at < end && !is_word_char(entry, at)) ++at;
    while (at < end && is_word_char(entry, at)) ++at;
    return at;
}

void paint(Window* entry) {
    PaintScope scope(entry, PaintScope::Area::Whole);
    gfx::Painter& p = scope.painter();
    gfx::Rect all = scope.bounds();
    int s = pixel_scale();
    EntryState* state = state_of(entry);
    bool disabled = looks_disabled(entry);
    p.fill_rect(all, disabled || (entry->style & ES_READONLY) ? color::face : color::window);
    if (entry->style & ES_MARGIN) {
        p.bevel(all, gfx::Painter::Bevel::Sunken, color::light, color::shadow, s);
        p.frame_rect(all.inset(s), color::dark, s);
    } else {
        p.frame_rect(all, color::shadow, s);
    }
    const gfx::Font& font = system_font();
    // Only the characters on view are measured and drawn.
    size_t first = std::min(state->scroll, entry->text.size()), last = first;
    for (int width = 0; last < entry->text.size() && width < all.width; ++last)
        width += char_width(entry, last);
    bool focused = focus_window() == entry->handle;
    size_t from = std::clamp(selection_start(state), first, last),
           to = std::clamp(selection_end(state), first, last);
    if (!focused) from = to = first;  // the selection shows while the field has the focus
    std::string before = shown(entry, first, from), selected = shown(entry, from, to),
                after = shown(entry, to, last);
    int x = margin(), baseline = (all.height - font.height()) / 2 + font.ascent();
    int selected_x = x + font.measure(before), after_x = selected_x + font.measure(selected);
    gfx::Painter inside = p.sub(all.inset(2 * s));
    gfx::Color ink = disabled ? color::disabled_text : color::text;
    inside.text(font, x - 2 * s, baseline - 2 * s, before, ink);
    if (!selected.empty()) {
        inside.fill_rect(
            {selected_x - 2 * s, baseline - font.ascent() - 2 * s, after_x - selected_x, font.height()},
            color::highlight);
        inside.text(font, selected_x - 2 * s, baseline - 2 * s, selected, color::highlight_text);
    }
    inside.text(font, after_x - 2 * s, baseline - 2 * s, after, ink);
    if (focused) {
        int cursor_x = x + font.measure(shown(entry, first, std::clamp(state->cursor, first, last)));
        p.fill_rect({cursor_x, baseline - font.ascent(), s, font.height()}, color::dark);
    }
}

// Where in the text a point of the field lies: before the character it is nearest to. Left of
// the field it is the character before the first shown, right of it the one after the last
// shown, so that a drag past either edge scrolls a character at a time.
size_t position_at(Window* entry, int x) {
    EntryState* state = state_of(entry);
    size_t at = std::min(state->scroll, entry->text.size());
    if (x < margin() && at > 0) return at - 1;
    int left = margin(), right = entry->rect.width - margin();
    while (at < entry->text.size() && left <= right) {
        int width = char_width(entry, at);
        if (x < left + width / 2) break;
        left += width;
        ++at;
    }
    return at;
}

// Backspace or Delete: the selection goes, or the character before or after the cursor.
void erase(Window* entry, bool backwards) {
    EntryState* state = state_of(entry);
    if (entry->style & ES_READONLY) return;
    size_t at = state->cursor;
    if (state->cursor == state->anchor && (backwards ? at > 0 : at < entry->text.size()))
        select(entry, backwards ? at - 1 : at + 1, at);
    if (state->cursor != state->anchor) replace_selection(entry, "");
}

// The field's virtual keys; false for those it leaves to others.
bool virtual_key(Window* entry, USHORT vk, bool shift, bool ctrl) {
    EntryState* state = state_of(entry);
    bool selection = state->cursor != state->anchor;
    size_t length = entry->text.size();
    switch (vk) {
        case VK_LEFT:
            move_cursor(entry,
                        ctrl                  ? word_before(entry, state->cursor)
                        : selection && !shift ? selection_start(state)
                                              : state->cursor - (state->cursor > 0),
                        shift);
            return true;
        case VK_RIGHT:
            move_cursor(entry,
                        ctrl                  ? word_after(entry, state->cursor)
                        : selection && !shift ? selection_end(state)
                                              : std::min(state->cursor + 1, length),
                        shift);
            return true;
        case VK_HOME: move_cursor(entry, 0, shift); return true;
        case VK_END: move_cursor(entry, length, shift); return true;
        case VK_BACKSPACE: erase(entry, true); return true;
        case VK_DELETE:
            if (shift && !ctrl)
                edit(entry, Edit::Cut);
            else
                erase(entry, false);
            return true;
        case VK_INSERT:
            if (ctrl != shift) edit(entry, ctrl ? Edit::Copy : Edit::Paste);
            return true;
        default: return false;
    }
}

// Ctrl and a letter: cut, copy, paste, select all; false for the others.
bool control_key(Window* entry, USHORT character) {
    switch (std::tolower(character)) {
        case 'x': edit(entry, Edit::Cut); return true;
        case 'c': edit(entry, Edit::Copy); return true;
        case 'v': edit(entry, Edit::Paste); return true;
        case 'a': select(entry, 0, entry->text.size()); return true;
        default: return false;
    }
}

MRESULT key(Window* entry, MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2), character = SHORT1FROMMP(mp2);
    bool shift = flags & KC_SHIFT, ctrl = flags & KC_CTRL, alt = flags & KC_ALT;
    if (flags & KC_KEYUP) return WinDefWindowProc(entry->handle, WM_CHAR, mp1, mp2);
    if ((flags & KC_VIRTUALKEY) && !alt && virtual_key(entry, vk, shift, ctrl)) return MRFROMLONG(TRUE);
    if ((flags & KC_CHAR) && ctrl && !alt && !shift && control_key(entry, character)) return MRFROMLONG(TRUE);
    bool typed = (flags & KC_CHAR) && !alt && !ctrl && character >= ' ' && character < 0x100;
    if (!typed) return WinDefWindowProc(entry->handle, WM_CHAR, mp1, mp2);
    if (!(entry->style & ES_READONLY)) {
        char c = char(character);
        replace_selection(entry, std::string_view(&c, 1));  // refused at the limit
    }
    return MRFROMLONG(TRUE);
}

MRESULT mouse(Window* entry, ULONG msg, MPARAM mp1, MPARAM mp2) {
    EntryState* state = state_of(entry);
    size_t at = position_at(entry, mouse_point(entry, mp1).x);
    switch (msg) {
        case WM_BUTTON1DOWN:
            set_focus(entry);  // which selects all; the click says where the cursor goes
            move_cursor(entry, at, SHORT2FROMMP(mp2) & KC_SHIFT);
            state->dragging = true;
            set_capture(entry);
            break;
        case WM_BUTTON1DBLCLK: {
            set_focus(entry);
            size_t start = at, end = at;
            while (start > 0 && is_word_char(entry, start - 1)) --start;
            while (end < entry->text.size() && is_word_char(entry, end)) ++end;
            select(entry, start, end);
            break;
        }
        case WM_MOUSEMOVE:
            if (state->dragging && state->cursor != at) move_cursor(entry, at, true);
            break;
        case WM_BUTTON1UP:
            if (state->dragging) {
                state->dragging = false;
                if (capture_window() == entry->handle) set_capture(nullptr);
            }
            break;
        default: break;
    }
    return MRFROMLONG(TRUE);
}

// The text of WM_SETWINDOWPARAMS, cut to the limit as it is stored.
MRESULT set_window_params(Window* entry, MPARAM mp1, MPARAM mp2) {
    EntryState* state = state_of(entry);
    const auto* params = static_cast<const WNDPARAMS*>(mp1);
    if (!params || !(params->fsStatus & WPM_TEXT))
        return WinDefWindowProc(entry->handle, WM_SETWINDOWPARAMS, mp1, mp2);
    WNDPARAMS cut = *params;
    cut.cchText = ULONG(std::min<size_t>(cut.cchText, state->limit));
    MRESULT result = WinDefWindowProc(entry->handle, WM_SETWINDOWPARAMS, MPFROMP(&cut), mp2);
    state->scroll = 0;
    state->changed = true;
    select(entry, entry->text.size(), entry->text.size());
    notify(entry, EN_CHANGE);
    return result;
}

MRESULT EXPENTRY entry_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* entry = own_window_from_handle(hwnd);
    if (!entry) return nullptr;
    EntryState* state = state_of(entry);
    switch (msg) {
        case WM_CREATE: {
            auto* created = new EntryState;
            entry->control_state = created;
            if (entry->text.size() > kMaxLimit) {
                std::lock_guard guard(core_lock());
                entry->text.resize(kMaxLimit);
            }
            created->limit = std::max(created->limit, entry->text.size());
            created->cursor = created->anchor = entry->text.size();
            return nullptr;
        }
        case WM_DESTROY:
            delete state;
            entry->control_state = nullptr;
            return nullptr;
        case WM_PAINT: paint(entry); return nullptr;
        case WM_CHAR: return key(entry, mp1, mp2);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON1UP:
        case WM_MOUSEMOVE: return mouse(entry, msg, mp1, mp2);
        case WM_SETFOCUS:
            if (SHORT1FROMMP(mp2)) {
                state->scroll = 0;
                select(entry, 0, entry->text.size());
            } else {
                invalidate_all(entry);
            }
            notify(entry, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS);
            return nullptr;
        case WM_ENABLE: invalidate_all(entry); return nullptr;
        case WM_SETWINDOWPARAMS: return set_window_params(entry, mp1, mp2);
        case EM_SETTEXTLIMIT:
            state->limit = std::min<size_t>(SHORT1FROMMP(mp1), kMaxLimit);
            return MRFROMLONG(TRUE);
        case EM_QUERYCHANGED: {
            bool changed = state->changed;
            state->changed = false;
            return MRFROMLONG(changed ? TRUE : FALSE);
        }
        case EM_QUERYSEL: return MRFROM2SHORT(USHORT(selection_start(state)), USHORT(selection_end(state)));
        case EM_SETSEL: select(entry, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)); return MRFROMLONG(TRUE);
        case EM_CUT: return MRFROMLONG(edit(entry, Edit::Cut));
        case EM_COPY: return MRFROMLONG(edit(entry, Edit::Copy));
        case EM_PASTE: return MRFROMLONG(edit(entry, Edit::Paste));
        case EM_CLEAR: return MRFROMLONG(edit(entry, Edit::Clear));
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

bool is_entry_field(const Window* window) {
    return window && window->window_class && window->window_class->index == kEntryFieldClass;
}

void register_entry_field_class() {
    register_builtin_class(kEntryFieldClass, "entry field", entry_proc, 0);
}

}  // namespace pm::win
