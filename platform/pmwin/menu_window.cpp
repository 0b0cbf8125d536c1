// The menu window class (WC_MENU): menu bars, the system menu button, and the pull-downs and
// cascades they open, driven by mouse and keyboard.
//
// Start reading at `menu_proc`. A root menu (a frame's bar, FID_MENU, or its system menu
// button, FID_SYSMENU) owns the whole item tree; each pull-down or cascade is a popup window
// on the desktop that shows one level of it, owned by the menu that opened it, so destroying
// the root takes every open level with it. All levels share the root's `Tracking`.
//
// Menu mode is one modal loop (run_modal_loop), run by the root inside the message that
// started it: a press on an item, MM_STARTMENUMODE (F10, a lone Alt, Alt+Space) or an
// Alt+letter mnemonic (WMP_MENU_MNEMONIC). While it lasts the root holds the mouse capture and
// the keyboard focus, so every click and key comes to it wherever it lands; it hit-tests its
// open levels in desktop coordinates and drives them. A choice, once the owner has accepted it,
// first ends menu mode completely (popups gone, capture and focus given back, the bar repainted
// and on the screen) and only then posts WM_COMMAND (WM_SYSCOMMAND for system items, WM_HELP
// for MIS_HELP ones) to the owner: the owner handles it after the menu is gone, however long
// it takes. A MIA_NODISMISS item posts its command and the menu stays.
//
// The owner is told what happens, always in this order for one choice: WM_INITMENU when menu
// mode starts (the root's ID and handle) and before each pull-down or cascade is shown (the ID
// of the item that opens it, and the submenu's lasting handle, a hidden Level window);
// WM_MENUSELECT as the highlight moves onto an item (its ID, FALSE; nothing when it moves off
// every item) and when one is chosen (its ID, TRUE: a FALSE reply refuses the choice);
// WM_MENUEND for each pull-down that closes, innermost first, and for the root when menu mode
// ends; then the posted command. These are queued as notes while the menu changes and sent when
// the message that changed it is done (see `flush_notes`), so an owner that changes or destroys
// the menu in reply finds it whole.
//
// The MM_ messages that change and query items act on the level of the window they are sent to
// (a root, an open pull-down or a Level window) and, when asked, on the submenus below it.
//
// Three files: this one has the window class (building menus, their levels and handles,
// painting, opening and closing pull-downs, the notes to the owner, the window procedure);
// menu_mode.cpp has menu mode (its loop, keys and mouse, choosing); menu_items.cpp the MM_
// messages that change and query items. menu_state.h declares what they share.
//
// Creation data (WM_CREATE's mp1): either a menu template in the binary format, its first four
// bytes holding its length, as a WinCreateWindow caller passes it; or, for the windows this
// file makes itself, a pointer to a `MenuSetup`. A setup is recognised by being the one this
// thread is creating at that moment, never by its bytes, so no caller's data is mistaken for it.
#include "menu_window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "frame.h"
#include "menu_draw.h"
#include "menu_model.h"
#include "menu_state.h"
#include "resources.h"
#include "template_layout.h"
#include "trace.h"

namespace pm::win::menus {

namespace {

constexpr uint32_t kLongestTemplate = 0x10000;  // control data longer than this is refused

struct MenuSetup {
    MenuRole role = MenuRole::Bar;
    std::shared_ptr<MenuModel> tree;
    MenuModel* model = nullptr;
    MenuLayout layout;  // popups are laid out before they are placed
    HWND root = 0;      // 0 for a root itself
    std::shared_ptr<Tracking> tracking;
};

thread_local const MenuSetup* pending_setup = nullptr;

}  // namespace

// ---- Windows and levels --------------------------------------------------------------------

MenuState* state_of(Window* window) {
    if (!window || !window->window_class || window->window_class->index != kMenuClass) return nullptr;
    return static_cast<MenuState*>(window->control_state);
}

Window* live_menu(HWND hwnd) {
    Window* window = live_window(hwnd);
    return state_of(window) ? window : nullptr;
}

// The root first, then each open pull-down and cascade in turn.
std::vector<Window*> open_levels(Window* root) {
    std::vector<Window*> levels{root};
    while (Window* next = live_menu(state_of(levels.back())->submenu)) levels.push_back(next);
    return levels;
}

// ---- Building menus ------------------------------------------------------------------------

namespace {

std::vector<MenuItemSpec> specs_of(const res::MenuTemplate& menu) {
    std::vector<MenuItemSpec> specs;
    for (const res::MenuTemplateItem& item : menu.items) {
        MenuItemSpec spec{item.style, item.attribute, item.id, item.text, {}, item.submenu != nullptr};
        if (item.submenu) spec.submenu = specs_of(*item.submenu);
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace

// A bitmap that is missing or malformed is no failure: its item keeps an empty box.
std::shared_ptr<const gfx::Image> load_bitmap(HMODULE module, uint16_t id) {
    auto bytes = res::find(uint32_t(module), RT_BITMAP, id);
    if (!bytes) return nullptr;
    std::optional<gfx::Image> image = gfx::decode_bitmap(*bytes);
    return image ? std::make_shared<const gfx::Image>(std::move(*image)) : nullptr;
}

namespace {

std::shared_ptr<MenuModel> model_from_template(std::span<const uint8_t> bytes, HMODULE module) {
    std::optional<res::MenuTemplate> parsed = res::parse_menu(bytes);
    if (!parsed) return nullptr;
    auto tree = std::make_shared<MenuModel>(specs_of(*parsed));
    tree->resolve_bitmaps([module](uint16_t id) { return load_bitmap(module, id); });
    return tree;
}

// WinCreateWindow's control data: a template whose first four bytes hold its length.
std::shared_ptr<MenuModel> model_from_control_data(const void* data) {
    uint32_t length = 0;
    std::memcpy(&length, data, sizeof length);
    if (length < layout::kMenuHeaderSize || length > kLongestTemplate) return nullptr;
    return model_from_template({static_cast<const uint8_t*>(data), length}, 0);
}

std::shared_ptr<MenuModel> system_menu_model() {
    auto command = [](const char* text, uint16_t id) {
        return MenuItemSpec{MIS_TEXT | MIS_SYSCOMMAND, 0, id, text, {}, false};
    };
    std::vector<MenuItemSpec> commands = {command("~Restore\tAlt+F5", SC_RESTORE),
                                          command("~Move\tAlt+F7", SC_MOVE),
                                          command("~Size\tAlt+F8", SC_SIZE),
                                          command("Mi~nimize\tAlt+F9", SC_MINIMIZE),
                                          command("Ma~ximize\tAlt+F10", SC_MAXIMIZE),
                                          {MIS_SEPARATOR | MIS_SYSCOMMAND, 0, 0xFFFF, "", {}, false},
                                          command("~Close\tAlt+F4", SC_CLOSE)};
    MenuItemSpec button{MIS_SUBMENU | MIS_SYSCOMMAND, 0, SC_SYSMENU, "", std::move(commands), true};
    return std::make_shared<MenuModel>(std::vector<MenuItemSpec>{std::move(button)});
}

HWND create_with_setup(Window* parent, const MenuSetup& setup, const gfx::Rect& rect, HWND owner, ULONG id,
                       ULONG style = WS_VISIBLE) {
    const MenuSetup* outer = std::exchange(pending_setup, &setup);
    HWND hwnd = create_window(parent, find_class(WC_MENU, 0), "", style, rect, owner, id,
                              const_cast<MenuSetup*>(&setup), nullptr);
    pending_setup = outer;
    return hwnd;
}

// A root on a frame, owned by it; or, given the desktop, a hidden menu of its own that a program
// can put into another as a submenu.
HWND create_root(Window* frame, MenuRole role, std::shared_ptr<MenuModel> tree, ULONG id,
                 HMODULE module = 0) {
    MenuSetup setup;
    setup.role = role;
    setup.model = tree.get();
    setup.tree = std::move(tree);
    setup.tracking = std::make_shared<Tracking>();
    bool alone = frame == desktop();
    HWND hwnd = create_with_setup(frame, setup, {}, alone ? NULLHANDLE : frame->handle, id,
                                  alone ? 0 : WS_VISIBLE);
    if (MenuState* state = state_of(live_window(hwnd))) state->module = module;
    return hwnd;
}

}  // namespace

// ---- Levels and their handles --------------------------------------------------------------

Window* root_of(const MenuState& state) {
    return live_menu(state.root);
}

// The open window (the root or a pull-down) that shows `model`, or nullptr.
Window* open_window_showing(Window* root, const MenuModel* model) {
    for (Window* level : open_levels(root))
        if (state_of(level)->model == model) return level;
    return nullptr;
}

// The lasting handle of a level: the root for its own items, a Level window for a submenu,
// made when first asked for.
HWND level_handle(Window* root, MenuModel* model) {
    MenuState& rs = *state_of(root);
    if (model == rs.model) return root->handle;
    auto found = rs.level_windows.find(model);
    if (found != rs.level_windows.end() && live_menu(found->second)) return found->second;
    MenuSetup setup{MenuRole::Level, rs.tree, model, {}, root->handle, rs.tracking};
    HWND hwnd = create_with_setup(desktop(), setup, {}, root->handle, 0, 0);
    if (hwnd) rs.level_windows[model] = hwnd;
    return hwnd;
}

HWND existing_level_handle(Window* root, const MenuModel* model) {
    MenuState& rs = *state_of(root);
    auto found = rs.level_windows.find(model);
    return found != rs.level_windows.end() && live_menu(found->second) ? found->second : NULLHANDLE;
}

void note(Window* root, Note note) {
    if (!root) return;
    note.owner = root->owner;
    state_of(root)->tracking->notes.push_back(note);
}

namespace {

void note_select(const MenuState& state, int index) {
    Window* root = root_of(state);
    if (!root || !root->owner || index < 0) return;
    note(root, {NoteKind::Select, 0, state.model->item(size_t(index)).id, level_handle(root, state.model)});
}

}  // namespace

// ---- Layout and painting -------------------------------------------------------------------

MenuLayout lay_out(const MenuState& state, const Window* window) {
    const gfx::Font& font = system_font();
    MenuMetrics metrics = menu_metrics(font, pixel_scale());
    if (state.role == MenuRole::Bar)
        return layout_menu(*state.model, MenuKind::Bar, font, metrics, window->rect.width);
    if (state.role == MenuRole::Popup || state.role == MenuRole::Level)
        return layout_menu(*state.model, MenuKind::PullDown, font, metrics);
    // The system menu button is its one item, all of it.
    MenuLayout layout;
    layout.kind = MenuKind::Bar;
    layout.metrics = metrics;
    layout.width = window->rect.width;
    layout.height = window->rect.height;
    layout.items.resize(state.model->size());
    if (!layout.items.empty()) layout.items[0].rect = {0, 0, layout.width, layout.height};
    return layout;
}

namespace {

int bar_height(const MenuState& state, int width) {
    const gfx::Font& font = system_font();
    return layout_menu(*state.model, MenuKind::Bar, font, menu_metrics(font, pixel_scale()), width).height;
}

void draw_icon(gfx::Painter& painter, const gfx::Image& icon, const gfx::Rect& area) {
    if (area.empty()) return;
    int factor = 1;
    while (icon.width / factor > area.width || icon.height / factor > area.height) ++factor;
    gfx::Image shown = factor == 1 ? icon : gfx::shrink(icon, factor);
    painter.draw_image(shown, area.x + (area.width - shown.width) / 2,
                       area.y + (area.height - shown.height) / 2);
}

// The classic glyph: a short white bar in a black outline, with its shadow.
void draw_system_glyph(gfx::Painter& painter, const gfx::Rect& area) {
    int width = std::max(6, area.width * 3 / 5), height = std::max(4, area.height / 5);
    gfx::Rect bar{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
    painter.fill_rect(bar.translated(2, 2), menu_colors::shadow);
    painter.fill_rect(bar, menu_colors::light);
    painter.frame_rect(bar, menu_colors::dark_edge);
}

void paint_system_button(Window* button, const MenuState& state, gfx::Painter& painter,
                         const gfx::Rect& all) {
    bool pressed = state.selected == 0;
    painter.fill_rect(all, menu_colors::face);
    painter.bevel(all, pressed ? gfx::Painter::Bevel::Sunken : gfx::Painter::Bevel::Raised,
                  menu_colors::light, menu_colors::shadow);
    gfx::Rect inner = all.inset(2);
    if (pressed) inner = inner.translated(1, 1);
    Window* frame = live_window(button->owner);
    HPTR icon = frame ? HPTR(LONGFROMMR(WinSendMsg(frame->handle, WM_QUERYICON, nullptr, nullptr))) : 0;
    const gfx::Image* image = icon ? pointer_image(icon) : nullptr;
    if (image && image->width > 0 && image->height > 0)
        draw_icon(painter, *image, inner);
    else
        draw_system_glyph(painter, inner);
}

void paint_menu(Window* window, const MenuState& state) {
    PaintScope scope(window);
    gfx::Painter& painter = scope.painter();
    if (state.role == MenuRole::SystemButton)
        return paint_system_button(window, state, painter, scope.bounds());
    painter.fill_rect(scope.bounds(), menu_colors::face);
    MenuDrawState look;
    look.selected = state.selected;
    draw_menu(painter, *state.model, state.layout, system_font(), look);
}

}  // namespace

// Highlights an item (-1: none); the owner hears of each item highlighted.
void select_item(Window* level, MenuState& state, int index) {
    if (state.selected == index) return;
    state.selected = index;
    invalidate_all(level);
    note_select(state, index);
}

// ---- Opening and closing levels ------------------------------------------------------------

// Closes the pull-down this level has open and those it has open in turn, telling the owner of
// each, innermost first.
void close_submenu(MenuState& state) {
    HWND popup = std::exchange(state.submenu, 0);
    Window* first = live_menu(popup);
    if (!first) return;
    if (Window* root = root_of(state); root && root->owner) {
        std::vector<Window*> closing{first};
        while (Window* next = live_menu(state_of(closing.back())->submenu)) closing.push_back(next);
        for (auto it = closing.rbegin(); it != closing.rend(); ++it)
            if (state_of(*it)->announced)
                note(root,
                     {NoteKind::MenuEnd, 0, USHORT((*it)->id), level_handle(root, state_of(*it)->model)});
    }
    WinDestroyWindow(popup);
}

namespace {

// The system commands as the frame's state allows them.
void enable_system_commands(Window* button, MenuModel& commands) {
    Window* frame = live_window(button->owner);
    FrameState* frame_info = frame_state(frame);
    ULONG flags = frame_info ? frame_info->flags : 0;
    bool minimized = frame && (frame->style & WS_MINIMIZED),
         maximized = frame && (frame->style & WS_MAXIMIZED);
    auto enable = [&commands](uint16_t id, bool enabled) {
        int index = commands.index_of_id(id);
        if (index >= 0) commands.set_attribute(size_t(index), MIA_DISABLED, enabled ? 0 : MIA_DISABLED);
    };
    enable(SC_RESTORE, minimized || maximized);
    enable(SC_MOVE, !maximized);
    enable(SC_SIZE, !maximized && !minimized && (flags & FCF_SIZEBORDER));
    enable(SC_MINIMIZE, (flags & FCF_MINBUTTON) && !minimized);
    enable(SC_MAXIMIZE, (flags & FCF_MAXBUTTON) && !maximized);
}

// Under a bar item or beside a pull-down item, kept on the desktop: a pull-down that does not
// fit below the bar goes above it, a cascade that does not fit on the right goes to the left.
gfx::Rect place_popup(Window* level, const MenuState& state, int index, int width, int height) {
    if (state.role != MenuRole::Popup) take_geometry_from_host(top_level_of(level));  // where it really is
    gfx::Rect on = rect_on_desktop(level);
    gfx::Point corner = submenu_position(state.layout, index);
    gfx::Rect rect{on.x + corner.x, on.y + corner.y, width, height};
    const gfx::Rect& desk = desktop()->rect;
    bool cascade = state.role == MenuRole::Popup;
    if (rect.right() > desk.width)
        rect.x = cascade ? on.x - width + state.layout.metrics.border : desk.width - width;
    if (rect.bottom() > desk.height && !cascade)
        rect.y = on.y + state.layout.items[size_t(index)].rect.y - height;
    rect.x = std::clamp(rect.x, 0, std::max(0, desk.width - width));
    rect.y = std::clamp(rect.y, 0, std::max(0, desk.height - height));
    return rect;
}

}  // namespace

// Makes the pull-down of item `index`, hidden: it is shown once the owner has answered its
// WM_INITMENU (show_popup, when the notes are sent).
void open_submenu(Window* level, MenuState& state, int index, FirstItem first) {
    close_submenu(state);
    const MenuItem& item = state.model->item(size_t(index));
    MenuModel* submodel = item.submenu.get();
    Window* root = root_of(state);
    if (!submodel || !root) return;
    if (state.role == MenuRole::SystemButton) enable_system_commands(level, *submodel);
    const gfx::Font& font = system_font();
    MenuSetup setup{
        MenuRole::Popup, state.tree,
        submodel,        layout_menu(*submodel, MenuKind::PullDown, font, menu_metrics(font, pixel_scale())),
        state.root,      state.tracking};
    gfx::Rect rect = place_popup(level, state, index, setup.layout.width, setup.layout.height);
    state.submenu = create_with_setup(desktop(), setup, rect, level->handle, item.id, 0);
    if (!live_menu(state.submenu)) return;
    Note show{NoteKind::ShowPopup,
              0,
              item.id,
              root->owner ? level_handle(root, submodel) : NULLHANDLE,
              state.submenu,
              index,
              first == FirstItem::Highlighted};
    note(root, show);
}

namespace {

void show_popup(const Note& shown) {
    auto still_open = [&shown]() -> Window* {
        Window* popup = live_menu(shown.popup);
        Window* parent = popup ? live_menu(popup->owner) : nullptr;
        if (!parent || state_of(parent)->submenu != shown.popup || !state_of(popup)->tracking->active)
            return nullptr;
        if (size_t(shown.index) >= state_of(parent)->model->size()) return nullptr;
        return popup;
    };
    Window* opened = still_open();
    if (!opened) return;
    state_of(opened)->announced = true;
    if (shown.owner && live_window(shown.owner))
        WinSendMsg(shown.owner, WM_INITMENU, MPFROMSHORT(shown.id), MPFROMHWND(shown.menu));
    Window* popup = still_open();
    if (!popup) return;
    Window* parent = live_menu(popup->owner);
    MenuState& state = *state_of(popup);
    state.layout = lay_out(state, popup);  // the owner may have changed its items
    if (state.selected >= int(state.model->size())) state.selected = -1;
    set_window_rect(
        popup, place_popup(parent, *state_of(parent), shown.index, state.layout.width, state.layout.height));
    WinShowWindow(popup->handle, TRUE);
    if (shown.highlight_first) select_item(popup, state, first_selectable(*state.model));
}

// The frame was moved from outside while pull-downs were open: each goes where it now belongs.
void follow_frame(Window* root) {
    std::vector<Window*> levels = open_levels(root);
    for (size_t i = 1; i < levels.size(); ++i) {
        MenuState& parent = *state_of(levels[i - 1]);
        const MenuState& shown = *state_of(levels[i]);
        if (parent.selected < 0) continue;
        set_window_rect(levels[i], place_popup(levels[i - 1], parent, parent.selected, shown.layout.width,
                                               shown.layout.height));
    }
}

}  // namespace

// Sends what is queued, in order, unless an outer call is sending already.
void flush_notes(const std::shared_ptr<Tracking>& tracking) {
    if (tracking->flushing) return;
    tracking->flushing = true;
    while (!tracking->notes.empty()) {
        Note next = tracking->notes.front();
        tracking->notes.erase(tracking->notes.begin());
        if (next.kind == NoteKind::ShowPopup) {
            show_popup(next);
            continue;
        }
        if (!next.owner || !live_window(next.owner)) continue;
        ULONG msg = next.kind == NoteKind::InitMenu  ? WM_INITMENU
                    : next.kind == NoteKind::MenuEnd ? WM_MENUEND
                                                     : WM_MENUSELECT;
        MPARAM mp1 = next.kind == NoteKind::Select ? MPFROM2SHORT(next.id, FALSE) : MPFROMSHORT(next.id);
        WinSendMsg(next.owner, msg, mp1, MPFROMHWND(next.menu));
    }
    tracking->flushing = false;
}

namespace {

// Held through every message of a menu window: what was queued is sent as the outermost one
// ends, never from a message the menu causes itself halfway through a change (the focus it
// takes, say). The modal loop counts as outermost again for the messages it dispatches.
struct NoteFlush {
    std::shared_ptr<Tracking> tracking;
    explicit NoteFlush(std::shared_ptr<Tracking> held) : tracking(std::move(held)) {
        if (tracking) ++tracking->depth;
    }
    NoteFlush(const NoteFlush&) = delete;
    NoteFlush& operator=(const NoteFlush&) = delete;
    ~NoteFlush() {
        if (tracking && --tracking->depth == 0) flush_notes(tracking);
    }
};

// ---- The window procedure ------------------------------------------------------------------

MRESULT create_menu(Window* window, MPARAM mp1) {
    auto state = std::make_unique<MenuState>();
    if (mp1 && mp1 == pending_setup) {
        const MenuSetup& setup = *pending_setup;
        state->role = setup.role;
        state->tree = setup.tree;
        state->model = setup.model;
        state->layout = setup.layout;
        state->root = setup.root ? setup.root : window->handle;
        state->tracking = setup.tracking;
    } else {
        state->tree = mp1 ? model_from_control_data(mp1) : std::make_shared<MenuModel>();
        if (!state->tree) return MRFROMLONG(TRUE);  // a malformed template: no window
        state->model = state->tree.get();
        state->root = window->handle;
        state->tracking = std::make_shared<Tracking>();
    }
    window->control_state = state.release();
    return nullptr;
}

void destroy_menu(Window* window, MenuState* state) {
    if (state->root == window->handle) state->tracking->active = false;  // its loop ends with it
    if (MenuState* root = state_of(live_window(state->root)); root && root != state) {
        auto found = root->level_windows.find(state->model);
        if (found != root->level_windows.end() && found->second == window->handle)
            root->level_windows.erase(found);
    }
    if (MenuState* parent = state_of(live_window(window->owner)); parent && parent->submenu == window->handle)
        parent->submenu = 0;
    delete state;
    window->control_state = nullptr;
}

MRESULT EXPENTRY menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (msg == WM_CREATE) return create_menu(window, mp1);
    MenuState* state = state_of(window);
    if (!state) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg == WM_DESTROY) {
        destroy_menu(window, state);
        return nullptr;
    }
    NoteFlush flush(msg == WM_PAINT ? nullptr : state->tracking);
    switch (msg) {
        case WM_SIZE:
            if (state->role == MenuRole::Bar || state->role == MenuRole::SystemButton)
                state->layout = lay_out(*state, window);
            return nullptr;
        case WM_PAINT: paint_menu(window, *state); return nullptr;
        case WMP_MENU_BAR_HEIGHT: return MRFROMLONG(bar_height(*state, int(LONGFROMMP(mp1))));
        case WMP_FRAME_MOVED:
            if (state->root == hwnd && state->tracking->active) follow_frame(window);
            return nullptr;
        case WMP_MENU_MNEMONIC: return MRFROMLONG(start_by_mnemonic(window, *state, char(SHORT1FROMMP(mp1))));
        case MM_STARTMENUMODE: {
            SubmenuOpening opening = SHORT1FROMMP(mp1) ? SubmenuOpening::Open : SubmenuOpening::Closed;
            return MRFROMLONG(start_by_keyboard(window, *state, opening));
        }
        case MM_ENDMENUMODE:
            if (Window* root = live_menu(state->root)) end_menu_mode(root);
            return MRFROMLONG(TRUE);
        case MM_QUERYITEMCOUNT: return MRFROMSHORT(state->model->size());
        case MM_INSERTITEM:
        case MM_DELETEITEM:
        case MM_REMOVEITEM:
        case MM_QUERYITEM:
        case MM_SETITEM:
        case MM_SELECTITEM:
        case MM_QUERYSELITEMID:
        case MM_QUERYITEMTEXT:
        case MM_QUERYITEMTEXTLENGTH:
        case MM_SETITEMTEXT:
        case MM_ITEMPOSITIONFROMID:
        case MM_ITEMIDFROMPOSITION:
        case MM_QUERYITEMATTR:
        case MM_SETITEMATTR:
        case MM_ISITEMVALID:
        case MM_QUERYITEMRECT: return item_message(window, *state, msg, mp1, mp2);
        case WM_CHAR: return menu_char(window, *state, mp1, mp2);
        case WM_SETFOCUS:  // focus taken elsewhere during menu mode ends it
            if (!SHORT1FROMMP(mp2) && state->root == hwnd) end_menu_mode(window);
            return nullptr;
        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON2DOWN:
        case WM_BUTTON3DOWN:
        case WM_MOUSEMOVE: return menu_mouse(window, *state, msg, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

}  // namespace pm::win::menus

namespace pm::win {

using namespace menus;

void register_menu_classes() {
    register_builtin_class(kMenuClass, "menu", menu_proc, 0);
}

HWND create_system_menu(Window* frame) {
    return create_root(frame, MenuRole::SystemButton, system_menu_model(), FID_SYSMENU);
}

HWND load_menu(Window* frame, HMODULE module, ULONG id) {
    if (id > 0xFFFF) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    auto bytes = find_resource(module, RT_MENU, USHORT(id));
    if (!bytes) return NULLHANDLE;
    std::shared_ptr<MenuModel> tree = model_from_template(*bytes, module);
    if (!tree) {
        refuse_damaged_resource("menu", id);
        return NULLHANDLE;
    }
    if (frame == desktop()) return create_root(frame, MenuRole::Bar, std::move(tree), 0, module);
    if (Window* old = child_from_id(frame, FID_MENU)) WinDestroyWindow(old->handle);
    return create_root(frame, MenuRole::Bar, std::move(tree), FID_MENU, module);
}

std::optional<gfx::Rect> menu_item_rect_on_desktop(HWND menu, size_t index) {
    Window* window = live_menu(menu);
    if (!window || window->queue->thread != std::this_thread::get_id()) return std::nullopt;
    const MenuLayout& layout = state_of(window)->layout;
    if (index >= layout.items.size()) return std::nullopt;
    gfx::Rect on = rect_on_desktop(window);
    return layout.items[index].rect.translated(on.x, on.y);
}

HWND open_submenu_window(HWND menu) {
    Window* window = live_menu(menu);
    if (!window || window->queue->thread != std::this_thread::get_id()) return NULLHANDLE;
    return live_menu(state_of(window)->submenu) ? state_of(window)->submenu : NULLHANDLE;
}

}  // namespace pm::win

// With HWND_DESKTOP as the frame, the menu is made hidden and unowned, to be put into another
// menu as a submenu (MM_INSERTITEM, MM_SETITEM).
extern "C" HWND APIENTRY WinLoadMenu(HWND frame, HMODULE module, ULONG id) {
    using namespace pm::win;
    if (frame == HWND_DESKTOP && !this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return NULLHANDLE;
    }
    Window* window = frame == HWND_DESKTOP ? desktop() : own_window_from_handle(frame);
    if (!window) return NULLHANDLE;
    trace_call("WinLoadMenu", frame, id);
    return load_menu(window, module, id);
}
