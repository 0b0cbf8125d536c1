// The button class (WC_BUTTON): push buttons, check boxes and radio buttons.
//
// A click is a press and a release inside the button with the mouse (the button holds the
// mouse meanwhile and shows itself pressed while the pointer is over it), the space bar on a
// focused button, BM_CLICK, or the button's mnemonic in its dialog. What a click does depends
// on the style:
//   push button     posts WM_COMMAND (ID, CMDSRC_PUSHBUTTON) to the owner
//   check box       sends WM_CONTROL (ID, BN_CLICKED); an auto check box first flips its check
//   3-state         as a check box, through unchecked, checked and indeterminate
//   radio button    sends WM_CONTROL (ID, BN_CLICKED); an auto radio button first checks itself
//                   and unchecks the other auto radio buttons of its group
// The push button with BS_DEFAULT answers Enter in its dialog; while another push button has
// the focus, that one is the default instead, and shows it with the thicker border.
#include <algorithm>
#include <cmath>

#include "controls.h"
#include "trace.h"

namespace pm::win {
namespace {

struct ButtonState {
    USHORT check = 0;       // 0 unchecked, 1 checked, 2 indeterminate
    bool hilited = false;   // drawn pressed
    bool tracking = false;  // the mouse was pressed on it and is held
    bool space_down = false;
};

ButtonState* state_of(Window* button) {
    return static_cast<ButtonState*>(button->control_state);
}
ULONG kind_of(const Window* button) {
    return button->style & BS_PRIMARYSTYLES;
}

bool is_check_box(const Window* button) {
    ULONG kind = kind_of(button);
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

int box_size() {
    return 13 * pixel_scale();
}

void notify(Window* button, USHORT code) {
    if (!button->owner) return;
    WinSendMsg(button->owner, WM_CONTROL, MPFROM2SHORT(USHORT(button->id), code), MPFROMHWND(button->handle));
}

void set_check(Window* button, USHORT check) {
    ButtonState* state = state_of(button);
    if (state->check == check) return;
    state->check = check;
    invalidate_all(button);
}

// An auto radio button checks itself and unchecks the others of its group.
void check_in_group(Window* button) {
    for (Window* other : control_group(button))
        if (other != button && kind_of(other) == BS_AUTORADIOBUTTON && is_button(other)) set_check(other, 0);
    set_check(button, 1);
}

void click(Window* button, bool by_pointer) {
    HWND hwnd = button->handle;
    trace_call("BM_CLICK", hwnd, button->id);
    switch (kind_of(button)) {
        case BS_PUSHBUTTON:
            if (button->owner)
                WinPostMsg(button->owner, WM_COMMAND, MPFROMSHORT(USHORT(button->id)),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, by_pointer ? TRUE : FALSE));
            return;
        case BS_AUTOCHECKBOX: set_check(button, state_of(button)->check ? 0 : 1); break;
        case BS_AUTO3STATE: set_check(button, USHORT((state_of(button)->check + 1) % 3)); break;
        case BS_AUTORADIOBUTTON: check_in_group(button); break;
        default: break;
    }
    if (handle_object(hwnd, HandleKind::Window)) notify(button, BN_CLICKED);
}

// Index of the checked radio button among the radio buttons of the group; -1 for none.
MRESULT checked_index(Window* button) {
    int index = 0;
    for (Window* other : control_group(button)) {
        if (!is_radio_button(other)) continue;
        if (state_of(other)->check) return MRFROMSHORT(USHORT(index));
        ++index;
    }
    return MRFROMSHORT(USHORT(-1));
}

// ---- Painting ----------------------------------------------------------------------------

// Whether the push button is the one Enter would press now.
bool shows_default(Window* button) {
    Window* focus = static_cast<Window*>(handle_object(focus_window(), HandleKind::Window));
    bool focus_on_push = focus && is_push_button(focus) && focus->parent == button->parent;
    if (focus_on_push) return focus == button;
    return button->style & BS_DEFAULT;
}

void paint_label(gfx::Painter& p, Window* button, gfx::Rect area, bool centred, int shift) {
    const gfx::Font& font = system_font();
    int width = measure_mnemonic_text(font, button->text);
    int x = centred ? area.x + (area.width - width) / 2 : area.x;
    int baseline = area.y + (area.height - font.height()) / 2 + font.ascent();
    x += shift;
    baseline += shift;
    gfx::Color ink = looks_disabled(button) ? color::disabled_text : color::text;
    p.mnemonic_text(font, x, baseline, button->text, ink);
    if (focus_window() == button->handle && !button->text.empty()) {
        int s = pixel_scale();
        draw_focus(p, {x - 2 * s, baseline - font.ascent() - s, width + 4 * s, font.height() + 2 * s});
    }
}

void paint_push(gfx::Painter& p, Window* button, gfx::Rect all) {
    int s = pixel_scale();
    bool pressed = state_of(button)->hilited;
    p.fill_rect(all, color::face);
    int outline = shows_default(button) ? 2 * s : s;
    p.frame_rect(all, color::dark, outline);
    gfx::Rect inner = all.inset(outline);
    if (pressed) {
        p.frame_rect(inner, color::shadow, s);
    } else {
        p.bevel(inner, gfx::Painter::Bevel::Raised, color::light, color::shadow, 2 * s);
    }
    paint_label(p, button, inner, true, pressed ? s : 0);
}

void paint_check_mark(gfx::Painter& p, gfx::Rect box, gfx::Color ink) {
    int s = pixel_scale();
    // Two strokes, three pixels thick: down from the left, then up to the right.
    int x0 = box.x + 3 * s, y0 = box.y + box.height / 2 - 2 * s;
    for (int i = 0; i < 3 * s; ++i) p.fill_rect({x0 + i, y0 + i, 1, 3 * s}, ink);
    int x1 = x0 + 3 * s, y1 = y0 + 3 * s;
    for (int i = 0; i < box.width - 6 * s - 3 * s + 1; ++i) p.fill_rect({x1 + i, y1 - i - s, 1, 3 * s}, ink);
}

void paint_check_box(gfx::Painter& p, Window* button, gfx::Rect all) {
    int s = pixel_scale(), size = box_size();
    ButtonState* state = state_of(button);
    p.fill_rect(all, color::face);
    gfx::Rect box{0, (all.height - size) / 2, size, size};
    p.fill_rect(box, state->hilited || looks_disabled(button) ? color::face : color::window);
    p.bevel(box, gfx::Painter::Bevel::Sunken, color::light, color::shadow, s);
    p.frame_rect(box.inset(s), color::dark, s);
    gfx::Color ink = looks_disabled(button) ? color::disabled_text : color::dark;
    if (state->check == 1) paint_check_mark(p, box, ink);
    if (state->check == 2) {
        gfx::Rect inside = box.inset(3 * s);
        for (int y = 0; y < inside.height; ++y)
            for (int x = (y & 1); x < inside.width; x += 2)
                p.put_pixel(inside.x + x, inside.y + y, color::shadow);
    }
    paint_label(p, button, {size + 5 * s, 0, all.width - size - 5 * s, all.height}, false, 0);
}

// A round button: a sunken ring (shadow above left, light below right) around a white disc,
// and a black dot when checked. Drawn pixel by pixel, at any scale.
void paint_radio(gfx::Painter& p, Window* button, gfx::Rect all) {
    int s = pixel_scale(), size = box_size();
    ButtonState* state = state_of(button);
    p.fill_rect(all, color::face);
    int top = (all.height - size) / 2;
    double r = size / 2.0, c = size / 2.0;
    double ring = 1.0 * s, dot = size / 4.5;
    bool inactive = state->hilited || looks_disabled(button);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = x + 0.5 - c, dy = y + 0.5 - c, d = std::sqrt(dx * dx + dy * dy);
            if (d > r) continue;
            gfx::Color ink;
            if (d > r - ring) {
                ink = dx + dy < 0 ? color::shadow : color::light;
            } else if (d > r - 2 * ring) {
                ink = dx + dy < 0 ? color::dark : color::face;
            } else if (state->check && d <= dot) {
                ink = looks_disabled(button) ? color::disabled_text : color::dark;
            } else {
                ink = inactive ? color::face : color::window;
            }
            p.put_pixel(x, top + y, ink);
        }
    }
    paint_label(p, button, {size + 5 * s, 0, all.width - size - 5 * s, all.height}, false, 0);
}

void paint(Window* button) {
    PaintScope scope(button, PaintScope::Area::Whole);
    gfx::Painter& p = scope.painter();
    if (is_check_box(button)) return paint_check_box(p, button, scope.bounds());
    if (is_radio_button(button)) return paint_radio(p, button, scope.bounds());
    paint_push(p, button, scope.bounds());
}

// ---- Input -------------------------------------------------------------------------------

bool inside(Window* button, MPARAM mp1) {
    gfx::Point point = mouse_point(button, mp1);
    return point.x >= 0 && point.y >= 0 && point.x < button->rect.width && point.y < button->rect.height;
}

void set_hilite(Window* button, bool hilited) {
    ButtonState* state = state_of(button);
    if (state->hilited == hilited) return;
    state->hilited = hilited;
    invalidate_all(button);
}

MRESULT mouse(Window* button, ULONG msg, MPARAM mp1) {
    ButtonState* state = state_of(button);
    switch (msg) {
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
            if (!(button->style & BS_NOPOINTERFOCUS)) set_focus(button);
            state->tracking = true;
            set_capture(button);
            set_hilite(button, true);
            return MRFROMLONG(TRUE);
        case WM_MOUSEMOVE:
            if (state->tracking) set_hilite(button, inside(button, mp1));
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP: {
            if (!state->tracking) return MRFROMLONG(TRUE);
            bool hit = inside(button, mp1);
            state->tracking = false;
            set_capture(nullptr);
            set_hilite(button, false);
            if (hit) click(button, true);
            return MRFROMLONG(TRUE);
        }
        default: return MRFROMLONG(FALSE);
    }
}

MRESULT key(Window* button, MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2), character = SHORT1FROMMP(mp2);
    bool space = (vk == VK_SPACE || character == ' ') && !(flags & (KC_ALT | KC_CTRL));
    if (!space) return WinDefWindowProc(button->handle, WM_CHAR, mp1, mp2);
    ButtonState* state = state_of(button);
    if (!(flags & KC_KEYUP)) {
        state->space_down = true;
        set_hilite(button, true);
    } else if (state->space_down) {
        state->space_down = false;
        set_hilite(button, false);
        click(button, false);
    }
    return MRFROMLONG(TRUE);
}

// Push buttons of one dialog show which of them Enter presses: a focus change may move it.
void focus_changed(Window* button) {
    if (!is_push_button(button) || !button->parent) {
        invalidate_all(button);
        return;
    }
    for (Window* sibling : button->parent->children)
        if (is_push_button(sibling)) invalidate_all(sibling);
}

MRESULT EXPENTRY button_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* button = own_window_from_handle(hwnd);
    if (!button) return nullptr;
    ButtonState* state = state_of(button);
    switch (msg) {
        case WM_CREATE: button->control_state = new ButtonState; return nullptr;
        case WM_DESTROY:
            delete state;
            button->control_state = nullptr;
            return nullptr;
        case WM_PAINT: paint(button); return nullptr;
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON1UP:
        case WM_MOUSEMOVE: return mouse(button, msg, mp1);
        case WM_CHAR: return key(button, mp1, mp2);
        case WM_SETFOCUS:
            if (!SHORT1FROMMP(mp2) && state->space_down) {
                state->space_down = false;
                set_hilite(button, false);
            }
            focus_changed(button);
            return nullptr;
        case WM_ENABLE: invalidate_all(button); return nullptr;
        case WM_MATCHMNEMONIC: {
            unsigned char wanted = static_cast<unsigned char>(SHORT1FROMMP(mp1));
            unsigned char own = mnemonic_of(button->text);
            return MRFROMLONG(own && own == std::toupper(wanted) ? TRUE : FALSE);
        }
        case BM_CLICK: click(button, false); return nullptr;
        case BM_QUERYCHECK: return MRFROMSHORT(state->check);
        case BM_SETCHECK: {
            USHORT previous = state->check;
            bool three_states = kind_of(button) == BS_3STATE || kind_of(button) == BS_AUTO3STATE;
            if (!is_push_button(button))
                set_check(button, std::min<USHORT>(SHORT1FROMMP(mp1), three_states ? 2 : 1));
            return MRFROMSHORT(previous);
        }
        case BM_QUERYCHECKINDEX:
            return is_radio_button(button) ? checked_index(button) : MRFROMSHORT(USHORT(-1));
        case BM_QUERYHILITE: return MRFROMLONG(state->hilited ? TRUE : FALSE);
        case BM_SETHILITE: {
            bool previous = state->hilited;
            set_hilite(button, SHORT1FROMMP(mp1));
            return MRFROMLONG(previous ? TRUE : FALSE);
        }
        case BM_SETDEFAULT:
            if (!is_push_button(button)) return MRFROMLONG(FALSE);
            change_style(button, BS_DEFAULT, SHORT1FROMMP(mp1) ? BS_DEFAULT : 0);
            focus_changed(button);
            return MRFROMLONG(TRUE);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

bool is_button(const Window* window) {
    return window && window->window_class && window->window_class->index == kButtonClass &&
           window->control_state;
}

bool is_push_button(const Window* window) {
    return is_button(window) && kind_of(window) == BS_PUSHBUTTON;
}

bool is_radio_button(const Window* window) {
    return is_button(window) && (kind_of(window) == BS_RADIOBUTTON || kind_of(window) == BS_AUTORADIOBUTTON);
}

void register_button_class() {
    register_builtin_class(kButtonClass, "button", button_proc, 0);
}

}  // namespace pm::win
