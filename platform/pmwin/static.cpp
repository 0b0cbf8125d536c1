// The static class (WC_STATIC): texts, group boxes and icons that a dialog shows and the user
// does not act on, and the helpers that every control shares.
//
// SS_TEXT draws its text as its DT_ flags say: left, centred or right; top, middle or bottom;
// broken into lines at spaces with DT_WORDBREAK; the mnemonic underlined with DT_MNEMONIC;
// grey with DT_HALFTONE or when disabled. SS_GROUPBOX draws an etched frame with its text set
// into the top edge. SS_ICON shows a pointer: its text "#n" names pointer n of the program,
// and SM_SETHANDLE gives it another; made without a size, it takes the pointer's. A static
// text's mnemonic moves the focus to the control after it (dialog.cpp), which is how a label
// names an entry field.
#include <algorithm>
#include <cctype>

#include "controls.h"
#include "frame.h"
#include "origin.h"

namespace pm::win {

namespace {

struct StaticState {
    HPTR icon = 0;
};

StaticState* state_of(Window* control) {
    return static_cast<StaticState*>(control->control_state);
}
ULONG kind_of(const Window* control) {
    return control->style & 0x7F;
}

void paint_text(gfx::Painter& p, Window* control, gfx::Rect all) {
    const gfx::Font& font = system_font();
    ULONG style = control->style;
    gfx::Color ink = (style & DT_HALFTONE) || looks_disabled(control) ? color::disabled_text : color::text;
    // One line unless broken: built word by word, a long text would be copied once per word.
    // Words are measured as they are drawn: a tilde takes room unless it marks a mnemonic.
    bool mnemonic = style & DT_MNEMONIC;
    std::vector<std::string> lines = style & DT_WORDBREAK
                                         ? gfx::break_lines(font, control->text, all.width, mnemonic)
                                         : std::vector<std::string>{control->text};
    int line_height = font.height();
    int block = int(lines.size()) * line_height;
    int y = (style & DT_VCENTER) ? (all.height - block) / 2 : (style & DT_BOTTOM) ? all.height - block : 0;
    for (const std::string& line : lines) {
        int width = mnemonic ? measure_mnemonic_text(font, line) : font.measure(line);
        int x = (style & DT_CENTER) ? (all.width - width) / 2 : (style & DT_RIGHT) ? all.width - width : 0;
        if (mnemonic) {
            p.mnemonic_text(font, x, y + font.ascent(), line, ink);
        } else {
            p.text(font, x, y + font.ascent(), line, ink);
        }
        y += line_height;
    }
}

void paint_group_box(gfx::Painter& p, Window* control, gfx::Rect all) {
    const gfx::Font& font = system_font();
    int s = pixel_scale();
    int top = font.height() / 2;
    gfx::Rect frame{0, top, all.width, all.height - top};
    // Etched: a shadow line with a light one beside it.
    p.frame_rect({frame.x, frame.y, frame.width - s, frame.height - s}, color::shadow, s);
    p.frame_rect({frame.x + s, frame.y + s, frame.width - s, frame.height - s}, color::light, s);
    if (control->text.empty()) return;
    int width = measure_mnemonic_text(font, control->text);
    int x = 6 * s;
    p.fill_rect({x - 2 * s, 0, width + 4 * s, font.height()}, color::face);
    gfx::Color ink = looks_disabled(control) ? color::disabled_text : color::text;
    p.mnemonic_text(font, x, font.ascent(), control->text, ink);
}

void paint_icon(gfx::Painter& p, Window* control) {
    const gfx::Image* image = pointer_image(state_of(control)->icon);
    if (image) p.draw_image(*image, 0, 0, pixel_scale());
}

void paint(Window* control) {
    PaintScope scope(control, PaintScope::Area::Whole);
    gfx::Painter& p = scope.painter();
    gfx::Rect all = scope.bounds();
    ULONG kind = kind_of(control);
    if (kind != SS_GROUPBOX) p.fill_rect(all, color::face);
    if (kind == SS_TEXT) paint_text(p, control, all);
    if (kind == SS_GROUPBOX) paint_group_box(p, control, all);
    if (kind == SS_ICON) paint_icon(p, control);
}

// "#12" names pointer 12 of the program's own resources.
void load_icon(Window* control) {
    const std::string& text = control->text;
    if (text.size() < 2 || text[0] != '#') return;
    ULONG id = 0;
    for (size_t i = 1; i < text.size() && id <= 0xFFFF; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return;
        id = id * 10 + ULONG(text[i] - '0');
    }
    if (id > 0 && id <= 0xFFFF) state_of(control)->icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id);
}

// An icon written without a size (ICON 1, -1, x, y, 0, 0) takes its pointer's, its lower-left
// corner kept where the template put it.
void size_to_icon(Window* control) {
    const gfx::Image* image = pointer_image(state_of(control)->icon);
    if (!image || (control->rect.width > 0 && control->rect.height > 0)) return;
    int s = pixel_scale(), width = image->width * s, height = image->height * s;
    set_window_rect(control, {control->rect.x, control->rect.bottom() - height, width, height});
}

// The mouse goes through a static to the control beneath it, as if it were not there: a group
// box drawn over its radio buttons must not keep them from being clicked.
MRESULT pass_beneath(Window* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* parent = control->parent;
    if (!parent) return MRFROMLONG(TRUE);
    gfx::Point local = mouse_point(control, mp1);
    gfx::Point point{local.x + control->rect.x, local.y + control->rect.y};
    const auto& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), control);
    while (at != siblings.begin()) {
        Window* below = *--at;
        if (!(below->style & WS_VISIBLE) || !below->rect.contains(point) || !is_dialog_item(below)) continue;
        if (is_disabled(below)) return MRFROMLONG(TRUE);
        POINTL there = to_platform(below->rect.height,
                                   gfx::Point{point.x - below->rect.x, point.y - below->rect.y});
        return WinSendMsg(below->handle, msg, MPFROM2SHORT(SHORT(there.x), SHORT(there.y)), mp2);
    }
    return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY static_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* control = own_window_from_handle(hwnd);
    if (!control) return nullptr;
    switch (msg) {
        case WM_CREATE:
            control->control_state = new StaticState;
            if (kind_of(control) == SS_ICON) {
                load_icon(control);
                size_to_icon(control);
            }
            return nullptr;
        case WM_DESTROY:
            delete state_of(control);
            control->control_state = nullptr;
            return nullptr;
        case WM_PAINT: paint(control); return nullptr;
        case WM_ENABLE: invalidate_all(control); return nullptr;
        case WM_MATCHMNEMONIC: {
            bool labels = kind_of(control) == SS_GROUPBOX ||
                          (kind_of(control) == SS_TEXT && (control->style & DT_MNEMONIC));
            unsigned char own = labels ? mnemonic_of(control->text) : 0;
            return MRFROMLONG(
                own && own == std::toupper(static_cast<unsigned char>(SHORT1FROMMP(mp1))) ? TRUE : FALSE);
        }
        case SM_SETHANDLE:
            state_of(control)->icon = HPTR(LONGFROMMP(mp1));
            size_to_icon(control);
            invalidate_all(control);
            return MRFROMLONG(TRUE);
        case SM_QUERYHANDLE: return MRFROMLONG(state_of(control)->icon);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_BUTTON1DBLCLK:
        case WM_MOUSEMOVE: return pass_beneath(control, msg, mp1, mp2);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

bool is_disabled(const Window* window) {
    for (const Window* w = window; w; w = w->parent)
        if (w->style & WS_DISABLED) return true;
    return false;
}

bool looks_disabled(const Window* window) {
    for (const Window* w = window; w && w->parent && w->parent != desktop(); w = w->parent)
        if (w->style & WS_DISABLED) return true;
    return false;
}

bool is_dialog_item(const Window* window) {
    if (!window->window_class || window->destroying) return false;
    uint32_t index = window->window_class->index;
    if (index == kButtonClass || index == kStaticClass || index == kEntryFieldClass) return true;
    return index == 0 && window->id != FID_CLIENT;  // a control of the program's own class
}

std::vector<Window*> control_group(Window* control) {
    std::vector<Window*> group;
    if (!control->parent) return group;
    const auto& siblings = control->parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end()) return group;
    auto first = at;
    while (first != siblings.begin() && !((*first)->style & WS_GROUP)) {
        auto before = first - 1;
        if (!is_dialog_item(*before)) break;
        first = before;
    }
    for (auto it = first; it != siblings.end(); ++it) {
        if (!is_dialog_item(*it)) break;
        if (it != first && ((*it)->style & WS_GROUP)) break;
        group.push_back(*it);
    }
    return group;
}

void draw_focus(gfx::Painter& painter, const gfx::Rect& around) {
    painter.dotted_rect(around, color::dark);
}

unsigned char mnemonic_of(const std::string& text) {
    gfx::MnemonicText split = gfx::strip_mnemonic(text);
    if (split.mnemonic_index < 0 || size_t(split.mnemonic_index) >= split.text.size()) return 0;
    return static_cast<unsigned char>(
        std::toupper(static_cast<unsigned char>(split.text[size_t(split.mnemonic_index)])));
}

void register_control_classes() {
    register_button_class();
    register_builtin_class(kStaticClass, "static", static_proc, 0);
    register_entry_field_class();
}

}  // namespace pm::win
