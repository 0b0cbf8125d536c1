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
// every item) and when one is chosen (its ID, TRUE: a FALSE reply refuses the choice); WM_MENUEND for each pull-down that closes,
// innermost first, and for the root when menu mode ends; then the posted command. These are
// queued as notes while the menu changes and sent when the message that changed it is done
// (see `flush_notes`), so an owner that changes or destroys the menu in reply finds it whole.
//
// The MM_ messages that change and query items act on the level of the window they are sent to
// (a root, an open pull-down or a Level window) and, when asked, on the submenus below it.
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
#include "resources.h"
#include "template_layout.h"
#include "trace.h"

namespace pm::win {

namespace {

constexpr uint32_t kLongestTemplate = 0x10000;  // control data longer than this is refused

// A Level window stands for a submenu while it is closed: the handle that MM_QUERYITEM gives as
// hwndSubMenu and that the owner's notifications carry. It is never shown; menu messages sent
// to it act on its submenu, and on the pull-down showing that submenu when one is open.
enum class MenuRole { Bar, SystemButton, Popup, Level };
enum class FirstItem { Highlighted, NotHighlighted };  // in a newly opened pull-down
enum class SubmenuOpening { Open, Closed };
enum class ClickKind { Single, Double };

// What the owner is told, queued while the menu changes and sent once the change is complete
// (at the end of the message that caused it), so that whatever the owner does in reply finds
// the menu in a consistent state. A pull-down is shown only after its WM_INITMENU has been
// answered, so that what the owner changes there is what the user first sees.
enum class NoteKind { InitMenu, Select, MenuEnd, ShowPopup };
struct Note {
    NoteKind kind = NoteKind::Select;
    HWND owner = 0;
    USHORT id = 0;
    HWND menu = 0;   // the level's handle (a Level window for a submenu)
    HWND popup = 0;  // ShowPopup: the pull-down to show, opened by item `index` of its owner
    int index = -1;
    bool highlight_first = false;
};

// One menu mode, kept by the root and shared by its levels and by the loop that waits for it.
struct Tracking {
    bool active = false;
    HWND previous_focus = 0;
    bool button_down = false;
    bool press_opened = false;        // the press held now opened what is shown, unmoved since
    bool press_on_open_item = false;  // the press hit the bar item whose pull-down was open
    std::vector<Note> notes;          // kept across menu modes
    bool flushing = false;
    int depth = 0;                    // menu messages being handled, nested (see NoteFlush)
};

struct MenuSetup {
    MenuRole role = MenuRole::Bar;
    std::shared_ptr<MenuModel> tree;
    MenuModel* model = nullptr;
    MenuLayout layout;  // popups are laid out before they are placed
    HWND root = 0;      // 0 for a root itself
    std::shared_ptr<Tracking> tracking;
};

struct MenuState {
    MenuRole role = MenuRole::Bar;
    std::shared_ptr<MenuModel> tree;  // the whole menu; every level keeps it alive
    MenuModel* model = nullptr;       // this level of it
    MenuLayout layout;
    int selected = -1;
    HWND root = 0;
    HWND submenu = 0;  // the popup this level has open
    std::shared_ptr<Tracking> tracking;
    bool announced = false;  // a popup whose WM_INITMENU has gone out: its WM_MENUEND is due
    // The root's alone: the Level windows of its submenus, and the module its bitmaps come from.
    std::map<const MenuModel*, HWND> level_windows;
    HMODULE module = 0;
};

thread_local const MenuSetup* pending_setup = nullptr;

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

struct Hit {
    Window* level = nullptr;  // none: outside every open menu
    int index = -1;           // none: on the menu, but on no item
};

Hit hit_at(Window* root, gfx::Point point) {
    std::vector<Window*> levels = open_levels(root);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!((*it)->style & WS_VISIBLE)) continue;  // a pull-down waiting for its WM_INITMENU
        gfx::Rect on = rect_on_desktop(*it);
        if (on.contains(point)) return {*it, hit_test(state_of(*it)->layout, {point.x - on.x, point.y - on.y})};
    }
    return {};
}

const MenuItem& item_at(Window* level, int index) { return state_of(level)->model->item(size_t(index)); }

// ---- Building menus ------------------------------------------------------------------------

std::vector<MenuItemSpec> specs_of(const res::MenuTemplate& menu) {
    std::vector<MenuItemSpec> specs;
    for (const res::MenuTemplateItem& item : menu.items) {
        MenuItemSpec spec{item.style, item.attribute, item.id, item.text, {}, item.submenu != nullptr};
        if (item.submenu) spec.submenu = specs_of(*item.submenu);
        specs.push_back(std::move(spec));
    }
    return specs;
}

// A bitmap that is missing or malformed is no failure: its item keeps an empty box.
std::shared_ptr<const gfx::Image> load_bitmap(HMODULE module, uint16_t id) {
    auto bytes = res::find(uint32_t(module), RT_BITMAP, id);
    if (!bytes) return nullptr;
    std::optional<gfx::Image> image = gfx::decode_bitmap(*bytes);
    return image ? std::make_shared<const gfx::Image>(std::move(*image)) : nullptr;
}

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
    std::vector<MenuItemSpec> commands = {
        command("~Restore\tAlt+F5", SC_RESTORE),   command("~Move\tAlt+F7", SC_MOVE),
        command("~Size\tAlt+F8", SC_SIZE),         command("Mi~nimize\tAlt+F9", SC_MINIMIZE),
        command("Ma~ximize\tAlt+F10", SC_MAXIMIZE), {MIS_SEPARATOR | MIS_SYSCOMMAND, 0, 0xFFFF, "", {}, false},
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
HWND create_root(Window* frame, MenuRole role, std::shared_ptr<MenuModel> tree, ULONG id, HMODULE module = 0) {
    MenuSetup setup;
    setup.role = role;
    setup.model = tree.get();
    setup.tree = std::move(tree);
    setup.tracking = std::make_shared<Tracking>();
    bool alone = frame == desktop();
    HWND hwnd = create_with_setup(frame, setup, {}, alone ? NULLHANDLE : frame->handle, id, alone ? 0 : WS_VISIBLE);
    if (MenuState* state = state_of(live_window(hwnd))) state->module = module;
    return hwnd;
}

// ---- Levels and their handles --------------------------------------------------------------

Window* root_of(const MenuState& state) { return live_menu(state.root); }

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

void note_select(const MenuState& state, int index) {
    Window* root = root_of(state);
    if (!root || !root->owner || index < 0) return;
    note(root, {NoteKind::Select, 0, state.model->item(size_t(index)).id, level_handle(root, state.model)});
}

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

int bar_height(const MenuState& state, int width) {
    const gfx::Font& font = system_font();
    return layout_menu(*state.model, MenuKind::Bar, font, menu_metrics(font, pixel_scale()), width).height;
}

void draw_icon(gfx::Painter& painter, const gfx::Image& icon, const gfx::Rect& area) {
    if (area.empty()) return;
    int factor = 1;
    while (icon.width / factor > area.width || icon.height / factor > area.height) ++factor;
    gfx::Image shown = factor == 1 ? icon : gfx::shrink(icon, factor);
    painter.draw_image(shown, area.x + (area.width - shown.width) / 2, area.y + (area.height - shown.height) / 2);
}

// The classic glyph: a short white bar in a black outline, with its shadow.
void draw_system_glyph(gfx::Painter& painter, const gfx::Rect& area) {
    int width = std::max(6, area.width * 3 / 5), height = std::max(4, area.height / 5);
    gfx::Rect bar{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
    painter.fill_rect(bar.translated(2, 2), menu_colors::shadow);
    painter.fill_rect(bar, menu_colors::light);
    painter.frame_rect(bar, menu_colors::dark_edge);
}

void paint_system_button(Window* button, const MenuState& state, gfx::Painter& painter, const gfx::Rect& all) {
    bool pressed = state.selected == 0;
    painter.fill_rect(all, menu_colors::face);
    painter.bevel(all, pressed ? gfx::Painter::Bevel::Sunken : gfx::Painter::Bevel::Raised, menu_colors::light,
                  menu_colors::shadow);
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
    if (state.role == MenuRole::SystemButton) return paint_system_button(window, state, painter, scope.bounds());
    painter.fill_rect(scope.bounds(), menu_colors::face);
    MenuDrawState look;
    look.selected = state.selected;
    draw_menu(painter, *state.model, state.layout, system_font(), look);
}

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
                note(root, {NoteKind::MenuEnd, 0, USHORT((*it)->id), level_handle(root, state_of(*it)->model)});
    }
    WinDestroyWindow(popup);
}

// The system commands as the frame's state allows them.
void enable_system_commands(Window* button, MenuModel& commands) {
    Window* frame = live_window(button->owner);
    FrameState* frame_info = frame_state(frame);
    ULONG flags = frame_info ? frame_info->flags : 0;
    bool minimized = frame && (frame->style & WS_MINIMIZED), maximized = frame && (frame->style & WS_MAXIMIZED);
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
    if (rect.right() > desk.width) rect.x = cascade ? on.x - width + state.layout.metrics.border : desk.width - width;
    if (rect.bottom() > desk.height && !cascade) rect.y = on.y + state.layout.items[size_t(index)].rect.y - height;
    rect.x = std::clamp(rect.x, 0, std::max(0, desk.width - width));
    rect.y = std::clamp(rect.y, 0, std::max(0, desk.height - height));
    return rect;
}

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
    MenuSetup setup{MenuRole::Popup, state.tree, submodel,
                    layout_menu(*submodel, MenuKind::PullDown, font, menu_metrics(font, pixel_scale())), state.root,
                    state.tracking};
    gfx::Rect rect = place_popup(level, state, index, setup.layout.width, setup.layout.height);
    state.submenu = create_with_setup(desktop(), setup, rect, level->handle, item.id, 0);
    if (!live_menu(state.submenu)) return;
    Note show{NoteKind::ShowPopup, 0, item.id, root->owner ? level_handle(root, submodel) : NULLHANDLE, state.submenu,
              index, first == FirstItem::Highlighted};
    note(root, show);
}

void show_popup(const Note& shown) {
    auto still_open = [&shown]() -> Window* {
        Window* popup = live_menu(shown.popup);
        Window* parent = popup ? live_menu(popup->owner) : nullptr;
        if (!parent || state_of(parent)->submenu != shown.popup || !state_of(popup)->tracking->active) return nullptr;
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
    set_window_rect(popup, place_popup(parent, *state_of(parent), shown.index, state.layout.width, state.layout.height));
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
        ULONG msg = next.kind == NoteKind::InitMenu ? WM_INITMENU : next.kind == NoteKind::MenuEnd ? WM_MENUEND : WM_MENUSELECT;
        MPARAM mp1 = next.kind == NoteKind::Select ? MPFROM2SHORT(next.id, FALSE) : MPFROMSHORT(next.id);
        WinSendMsg(next.owner, msg, mp1, MPFROMHWND(next.menu));
    }
    tracking->flushing = false;
}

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

// ---- Menu mode -----------------------------------------------------------------------------

bool enter_menu_mode(Window* root) {
    Tracking& tracking = *state_of(root)->tracking;
    if (tracking.active) return false;
    Tracking fresh;
    fresh.notes = std::move(tracking.notes);
    fresh.flushing = tracking.flushing;
    fresh.depth = tracking.depth;
    tracking = std::move(fresh);
    tracking.active = true;
    note(root, {NoteKind::InitMenu, 0, USHORT(root->id), root->handle});
    tracking.previous_focus = focus_window();
    set_capture(root);
    set_focus(root);
    return true;
}

void end_menu_mode(Window* root) {
    MenuState* state = state_of(root);
    if (!state || !state->tracking->active) return;
    state->tracking->active = false;
    close_submenu(*state);
    select_item(root, *state, -1);
    if (capture_window() == root->handle) set_capture(nullptr);
    if (focus_window() == root->handle) set_focus(live_window(state->tracking->previous_focus));
    update_now(root);  // no highlight may stay on the screen while the owner works
    note(root, {NoteKind::MenuEnd, 0, USHORT(root->id), root->handle});
}

// Tells the owner what is queued, then runs the modal loop until menu mode ends. The owner may
// have ended menu mode or destroyed the menu in reply: the root is found again by its handle.
void run_menu_mode(HWND handle) {
    Window* root = live_menu(handle);
    if (!root) return;
    std::shared_ptr<Tracking> tracking = state_of(root)->tracking;
    flush_notes(tracking);
    if (!tracking->active || !live_menu(handle)) return;
    int outer_depth = std::exchange(tracking->depth, 0);
    run_modal_loop(handle, [tracking] { return !tracking->active; });
    tracking->depth = outer_depth;
    if (!tracking->active) return;
    if (Window* still = live_menu(handle))
        end_menu_mode(still);  // a WM_QUIT ended the loop
    else
        tracking->active = false;
}

// A submenu item opens its submenu. Any other item is offered to the owner (WM_MENUSELECT with
// TRUE); unless it refuses, menu mode ends (but for a MIA_NODISMISS item), then the choice is
// posted: WM_COMMAND, WM_SYSCOMMAND for a MIS_SYSCOMMAND item, WM_HELP for a MIS_HELP one,
// saying in mp2's high word whether the mouse chose it.
enum class ChosenBy { Keyboard, Pointer };
void choose(Window* root, Window* level, int index, ChosenBy by = ChosenBy::Keyboard) {
    MenuState& state = *state_of(level);
    const MenuItem& item = state.model->item(size_t(index));
    if (!item.selectable()) return;
    select_item(level, state, index);
    if (item.has_submenu()) return open_submenu(level, state, index, FirstItem::Highlighted);
    ULONG message = (item.style & MIS_HELP) ? WM_HELP : (item.style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
    USHORT id = item.id;
    bool dismiss = !(item.attribute & MIA_NODISMISS);
    HWND owner = root->owner, root_handle = root->handle;
    std::shared_ptr<Tracking> tracking = state.tracking;
    if (owner) {
        HWND menu = level_handle(root, state.model);
        flush_notes(tracking);
        if (live_window(owner) && !LONGFROMMR(WinSendMsg(owner, WM_MENUSELECT, MPFROM2SHORT(id, TRUE), MPFROMHWND(menu))))
            return;  // refused: the menu stays as it is
        root = live_menu(root_handle);
        if (!root || !tracking->active) return;  // the owner ended the menu itself
    }
    if (dismiss) end_menu_mode(root);  // destroys `level` when it is a popup
    if (owner)
        WinPostMsg(owner, message, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, by == ChosenBy::Pointer));
}

// ---- Keyboard ------------------------------------------------------------------------------

void move_along_bar(Window* root, StepDirection direction) {
    MenuState& state = *state_of(root);
    close_submenu(state);
    int next = step_selectable(*state.model, state.selected, direction);
    if (next < 0) return;
    select_item(root, state, next);
    open_submenu(root, state, next, FirstItem::Highlighted);
}

void arrow(Window* root, Window* level, MenuKey key) {
    MenuState& state = *state_of(level);
    MenuMove move = navigate(*state.model, level == root ? MenuKind::Bar : MenuKind::PullDown, state.selected, key);
    Window* parent = level == root ? nullptr : live_menu(level->owner);
    switch (move.action) {
    case MenuAction::None: return;
    case MenuAction::Select: return select_item(level, state, move.item);
    case MenuAction::OpenSubmenu:
        select_item(level, state, move.item);
        return open_submenu(level, state, move.item, FirstItem::Highlighted);
    case MenuAction::Choose: return choose(root, level, move.item);
    case MenuAction::LeaveBackward:
        if (parent && parent != root) return close_submenu(*state_of(parent));
        return move_along_bar(root, StepDirection::Backward);
    case MenuAction::LeaveForward: return move_along_bar(root, StepDirection::Forward);
    }
}

// Esc closes one level: a popup goes and its parent keeps its highlight; the bar ends menu mode.
void escape(Window* root, Window* level) {
    Window* parent = level == root ? nullptr : live_menu(level->owner);
    if (parent) return close_submenu(*state_of(parent));
    end_menu_mode(root);
}

bool apply_mnemonic(Window* root, Window* level, char key) {
    MenuState& state = *state_of(level);
    MenuMove move = press_mnemonic(*state.model, state.selected, key);
    if (move.action == MenuAction::None) return false;
    select_item(level, state, move.item);
    if (move.action == MenuAction::Choose) choose(root, level, move.item);
    return true;
}

bool virtual_key(Window* root, Window* level, USHORT vk) {
    switch (vk) {
    case VK_LEFT: arrow(root, level, MenuKey::Left); return true;
    case VK_RIGHT: arrow(root, level, MenuKey::Right); return true;
    case VK_UP: arrow(root, level, MenuKey::Up); return true;
    case VK_DOWN: arrow(root, level, MenuKey::Down); return true;
    case VK_NEWLINE:
    case VK_ENTER:
        if (state_of(level)->selected >= 0) choose(root, level, state_of(level)->selected);
        return true;
    case VK_ESC: escape(root, level); return true;
    case VK_F10: end_menu_mode(root); return true;
    default: return false;
    }
}

bool is_modifier(USHORT vk) { return vk == VK_ALT || vk == VK_ALTGRAF || vk == VK_SHIFT || vk == VK_CTRL; }

MRESULT menu_char(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2) {
    if (state.role == MenuRole::Popup || !state.tracking->active)
        return WinDefWindowProc(root->handle, WM_CHAR, mp1, mp2);
    USHORT flags = SHORT1FROMMP(mp1), character = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    if (flags & KC_KEYUP) {
        if (vk == VK_ALT && (flags & KC_LONEKEY)) end_menu_mode(root);
        return MRFROMLONG(TRUE);
    }
    // Alt with another key (Alt+F4, Alt+Space) is the frame's: leave the menu and pass it on.
    if ((flags & KC_ALT) && (flags & KC_VIRTUALKEY) && !is_modifier(vk)) {
        HWND owner = root->owner;
        end_menu_mode(root);
        return owner ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : MRFROMLONG(TRUE);
    }
    Window* level = open_levels(root).back();
    if ((flags & KC_VIRTUALKEY) && virtual_key(root, level, vk)) return MRFROMLONG(TRUE);
    if ((flags & KC_CHAR) && character > ' ') apply_mnemonic(root, level, char(character));
    return MRFROMLONG(TRUE);
}

BOOL start_by_keyboard(Window* root, MenuState& state, SubmenuOpening opening) {
    if (state.root != root->handle) return FALSE;
    int first = first_selectable(*state.model);
    if (first < 0) return FALSE;
    if (!enter_menu_mode(root)) return TRUE;
    select_item(root, state, first);
    if (opening == SubmenuOpening::Open) open_submenu(root, state, first, FirstItem::Highlighted);
    run_menu_mode(root->handle);
    return TRUE;
}

BOOL start_by_mnemonic(Window* root, MenuState& state, char key) {
    if (state.root != root->handle) return FALSE;
    if (state.tracking->active) return apply_mnemonic(root, open_levels(root).back(), key);
    if (press_mnemonic(*state.model, -1, key).action == MenuAction::None) return FALSE;
    HWND handle = root->handle;
    enter_menu_mode(root);
    apply_mnemonic(root, root, key);  // may choose, and the owner may destroy the menu in reply
    run_menu_mode(handle);
    return TRUE;
}

// ---- Mouse ---------------------------------------------------------------------------------

void press_bar_item(Window* root, MenuState& state, int index) {
    if (index < 0 || !state.model->item(size_t(index)).selectable()) return;
    if (index == state.selected && live_window(state.submenu)) {
        state.tracking->press_on_open_item = true;
        return;
    }
    select_item(root, state, index);
    open_submenu(root, state, index, FirstItem::NotHighlighted);
    state.tracking->press_opened = true;
}

// Pointing at an item highlights it; on the bar, once a pull-down is open (or the button is
// held), it opens that item's pull-down; in a pull-down it opens a cascade item's cascade.
void hover(Window* root, const Hit& hit) {
    Tracking& tracking = *state_of(root)->tracking;
    if (!hit.level || hit.index < 0) {
        if (!hit.level) tracking.press_opened = false;
        return;
    }
    MenuState& state = *state_of(hit.level);
    if (hit.index == state.selected) return;
    tracking.press_opened = tracking.press_on_open_item = false;
    const MenuItem& item = state.model->item(size_t(hit.index));
    if (hit.level == root && !item.selectable()) return;
    bool pull_down_was_open = live_window(state.submenu) != nullptr;
    close_submenu(state);
    select_item(hit.level, state, item.selectable() ? hit.index : -1);
    bool opens = hit.level != root || pull_down_was_open || tracking.button_down;
    if (item.selectable() && opens) open_submenu(hit.level, state, hit.index, FirstItem::NotHighlighted);
}

void close_by_double_click(Window* root) {
    HWND owner = root->owner;
    end_menu_mode(root);
    if (owner) WinPostMsg(owner, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

void press(Window* root, gfx::Point point, ClickKind kind) {
    MenuState& state = *state_of(root);
    Tracking& tracking = *state.tracking;
    Hit hit = hit_at(root, point);
    if (kind == ClickKind::Double && state.role == MenuRole::SystemButton && hit.level == root)
        return close_by_double_click(root);
    if (!tracking.active) {
        if (hit.level != root || hit.index < 0 || !item_at(root, hit.index).selectable()) return;
        enter_menu_mode(root);
        tracking.button_down = true;
        press_bar_item(root, state, hit.index);
        return run_menu_mode(root->handle);
    }
    tracking.button_down = true;
    tracking.press_opened = tracking.press_on_open_item = false;
    if (!hit.level) return end_menu_mode(root);  // a click outside every menu is swallowed
    if (hit.level == root) return press_bar_item(root, state, hit.index);
    hover(root, hit);
}

// Releasing over a command item chooses it; over nothing it ends menu mode, unless the press
// was a plain click that opened the pull-down now shown.
void release(Window* root, const Hit& hit) {
    Tracking& tracking = *state_of(root)->tracking;
    if (!tracking.active || !tracking.button_down) return;
    tracking.button_down = false;
    if (!hit.level) {
        if (!tracking.press_opened) end_menu_mode(root);
        return;
    }
    if (hit.index < 0) return;
    if (hit.level == root && tracking.press_on_open_item) return end_menu_mode(root);
    const MenuItem& item = item_at(hit.level, hit.index);
    if (item.selectable() && !item.has_submenu()) choose(root, hit.level, hit.index, ChosenBy::Pointer);
}

MRESULT menu_mouse(Window* window, const MenuState& state, ULONG msg, MPARAM mp1) {
    Window* root = live_menu(state.root);
    if (!root) return MRFROMLONG(TRUE);
    gfx::Point local = mouse_point(window, mp1);
    gfx::Rect on = rect_on_desktop(window);
    gfx::Point point{on.x + local.x, on.y + local.y};
    bool active = state.tracking->active;
    switch (msg) {
    case WM_BUTTON1DOWN: press(root, point, ClickKind::Single); break;
    case WM_BUTTON1DBLCLK: press(root, point, ClickKind::Double); break;
    case WM_BUTTON1UP: release(root, hit_at(root, point)); break;
    case WM_MOUSEMOVE:
        if (active) hover(root, hit_at(root, point));
        break;
    default:  // another button pressed outside every menu ends menu mode too
        if (active && !hit_at(root, point).level) end_menu_mode(root);
        break;
    }
    return MRFROMLONG(TRUE);
}

// ---- Menu messages: items changed and queried ----------------------------------------------
//
// Each acts on the level of the window it is sent to (the root, an open pull-down or a Level
// window), and below it where the message asks to look in submenus. A change is shown at once
// by every open window showing the level changed.

enum class Change { Looks, Items };

SubmenuSearch search_of(MPARAM mp1) { return SHORT2FROMMP(mp1) ? SubmenuSearch::Descend : SubmenuSearch::ThisLevel; }

void resolve_bitmap(Window* root, MenuItem& item) {
    if (item.bitmap_id && !item.bitmap) item.bitmap = load_bitmap(state_of(root)->module, *item.bitmap_id);
}

// Lays out again the open window that shows `model`; when its items changed, the pull-down it
// had open goes, and a highlight past its end too.
void refresh_level(Window* root, const MenuModel* model, Change change) {
    Window* level = open_window_showing(root, model);
    if (!level) return;
    MenuState& state = *state_of(level);
    if (change == Change::Items) {
        close_submenu(state);
        if (state.selected >= int(state.model->size())) state.selected = -1;
    }
    if (state.selected >= 0 && !state.model->item(size_t(state.selected)).selectable()) {
        if (live_window(state.submenu)) close_submenu(state);
        state.selected = -1;
    }
    int old_height = state.layout.height;
    if (state.role == MenuRole::Bar || state.role == MenuRole::Popup) state.layout = lay_out(state, level);
    if (state.role == MenuRole::Popup)
        set_window_rect(level, {level->rect.x, level->rect.y, state.layout.width, state.layout.height});
    invalidate_all(level);
    // A bar that needs more or fewer rows makes its frame lay itself out again.
    if (level == root && state.role == MenuRole::Bar && level->parent != desktop() && state.layout.height != old_height)
        WinSendMsg(level->parent->handle, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), nullptr);
}

// Forgets the Level windows of `model` and all below it: destroyed with `Drop`, or handed to
// `heir` (whose tree now holds these levels).
enum class LevelFate { Drop, Inherit };
void release_levels(Window* root, const MenuModel& model, LevelFate fate, Window* heir = nullptr) {
    MenuState& rs = *state_of(root);
    for_each_level(model, [&](const MenuModel& level) {
        auto found = rs.level_windows.find(&level);
        if (found == rs.level_windows.end()) return;
        HWND hwnd = found->second;
        rs.level_windows.erase(found);
        Window* window = live_menu(hwnd);
        if (!window || window == heir) return;
        if (fate == LevelFate::Drop) {
            WinDestroyWindow(hwnd);
            return;
        }
        MenuState& hs = *state_of(heir);
        MenuState& ws = *state_of(window);
        ws.tree = hs.tree;
        ws.root = heir->handle;
        ws.tracking = hs.tracking;
        {
            std::lock_guard guard(core_lock());
            window->owner = heir->handle;
        }
        hs.level_windows[&level] = hwnd;
    });
}

// How deep `model` lies in `tree`, its top level being 0; -1 when it is not in it.
int depth_in(const MenuModel& tree, const MenuModel* model, int depth = 0) {
    if (&tree == model) return depth;
    for (const MenuItem& item : tree.items())
        if (item.submenu)
            if (int found = depth_in(*item.submenu, model, depth + 1); found >= 0) return found;
    return -1;
}

// How many levels of submenus lie below `model`'s own.
int height_of(const MenuModel& model) {
    int height = 0;
    for (const MenuItem& item : model.items())
        if (item.submenu) height = std::max(height, 1 + height_of(*item.submenu));
    return height;
}

// Whether a submenu `height` levels high may hang from an item of `model`.
bool room_below(Window* root, const MenuModel* model, int height) {
    int depth = depth_in(*state_of(root)->tree, model);
    if (depth >= 0 && depth + 1 + height < res::kMaxMenuDepth) return true;
    set_error(PMERR_PARAMETER_OUT_OF_RANGE);
    return false;
}

// A menu window of this thread that stands alone (its own root, not a frame's, not in menu
// mode) becomes a submenu of an item of `model`: its items move into the model returned, and
// the window stays as that submenu's Level window (see adopt_levels). nullptr, with the error
// set, when it cannot be, also when the menu would then nest too deep.
std::unique_ptr<MenuModel> take_menu(Window* root, const MenuModel* model, HWND hwnd) {
    Window* donor = live_menu(hwnd);
    MenuState* ds = state_of(donor);
    if (!ds) {
        set_error(PMERR_INVALID_HWND);
        return nullptr;
    }
    if (donor == root || ds->root != hwnd || ds->tracking->active || donor->parent != desktop() ||
        donor->queue != root->queue) {
        set_error(PMERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!room_below(root, model, height_of(*ds->model))) return nullptr;
    return std::make_unique<MenuModel>(std::move(*ds->model));
}

void adopt_levels(Window* root, HWND hwnd, MenuModel* submodel) {
    Window* donor = live_menu(hwnd);
    MenuState& ds = *state_of(donor);
    MenuState& rs = *state_of(root);
    for (auto& [level, window] : ds.level_windows) {  // the donor's own submenus' windows
        if (!live_menu(window)) continue;
        MenuState& ws = *state_of(live_menu(window));
        ws.tree = rs.tree, ws.root = root->handle, ws.tracking = rs.tracking;
        std::lock_guard guard(core_lock());
        live_menu(window)->owner = root->handle;
        rs.level_windows[level] = window;
    }
    ds.level_windows.clear();
    if (donor->style & WS_VISIBLE) WinShowWindow(hwnd, FALSE);
    ds.role = MenuRole::Level;
    ds.tree = rs.tree, ds.model = submodel, ds.root = root->handle, ds.tracking = rs.tracking;
    ds.selected = -1;
    {
        std::lock_guard guard(core_lock());
        donor->owner = root->handle;
    }
    rs.level_windows[submodel] = hwnd;
}

std::string text_from(MPARAM mp2) {
    const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
    return text ? std::string(text) : std::string();
}

MRESULT refuse_insert(ERRORID error) {
    set_error(error);
    return MRFROMSHORT(MIT_ERROR);
}

// MM_INSERTITEM. Refused, with the error set, when the level is full, the text too long or the
// submenu would nest too deep (res::kMostMenuItems and the others): positions, counts and
// lengths then always fit the messages' 16-bit answers.
MRESULT insert_item(Window* root, MenuState& state, const MENUITEM* info, MPARAM mp2) {
    if (!info) return refuse_insert(PMERR_INVALID_PARAMETER);
    std::string text = text_from(mp2);
    if (state.model->size() >= res::kMostMenuItems || text.size() > res::kLongestMenuText)
        return refuse_insert(PMERR_PARAMETER_OUT_OF_RANGE);
    std::unique_ptr<MenuModel> submenu;
    if (info->hwndSubMenu) {
        submenu = take_menu(root, state.model, info->hwndSubMenu);
        if (!submenu) return MRFROMSHORT(MIT_ERROR);
    } else if (info->afStyle & MIS_SUBMENU) {
        if (!room_below(root, state.model, 0)) return MRFROMSHORT(MIT_ERROR);
        submenu = std::make_unique<MenuModel>();  // to be filled through its hwndSubMenu
    }
    MenuItemSpec spec{info->afStyle, info->afAttribute, info->id, std::move(text), {}, false};
    MenuModel& model = *state.model;
    int position = info->iPosition == MIT_FIRST ? 0 : info->iPosition;
    size_t index = model.insert(position, spec, std::move(submenu));
    MenuItem& item = model.item(index);
    item.handle = info->hItem;
    resolve_bitmap(root, item);
    if (info->hwndSubMenu) adopt_levels(root, info->hwndSubMenu, item.submenu.get());
    refresh_level(root, &model, Change::Items);
    return MRFROMSHORT(index);
}

// MM_DELETEITEM and MM_REMOVEITEM: the item goes; its submenu with it, or (removed) on as a
// menu of its own when a program holds its handle.
enum class Removal { Delete, Keep };
MRESULT remove_item(Window* root, MenuState& state, MPARAM mp1, Removal removal) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (!place) return MRFROMSHORT(state.model->size());
    refresh_level(root, place.model, Change::Items);  // closes the item's pull-down if open
    MenuItem gone = place.model->remove(size_t(place.index));
    if (gone.submenu) {
        HWND kept = removal == Removal::Keep ? existing_level_handle(root, gone.submenu.get()) : NULLHANDLE;
        if (Window* heir = live_menu(kept)) {
            MenuState& hs = *state_of(heir);
            hs.role = MenuRole::Bar;
            hs.tree = std::shared_ptr<MenuModel>(std::move(gone.submenu));
            hs.model = hs.tree.get();
            hs.root = kept;
            hs.tracking = std::make_shared<Tracking>();
            hs.module = state_of(root)->module;
            release_levels(root, *hs.model, LevelFate::Inherit, heir);
            std::lock_guard guard(core_lock());
            heir->owner = 0;
        } else {
            release_levels(root, *gone.submenu, LevelFate::Drop);
        }
    }
    refresh_level(root, place.model, Change::Items);
    return MRFROMSHORT(place.model->size());
}

bool is_highlighted(Window* root, const MenuItemPlace& place) {
    Window* level = open_window_showing(root, place.model);
    return level && state_of(level)->selected == place.index;
}

MRESULT query_item(Window* root, MenuState& state, MPARAM mp1, MENUITEM* info) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (!place || !info) return MRFROMLONG(FALSE);
    const MenuItem& item = place.item();
    info->iPosition = SHORT(place.index);
    info->afStyle = item.style;
    info->afAttribute = USHORT(item.attribute | (is_highlighted(root, place) ? MIA_HILITED : 0));
    info->id = item.id;
    info->hwndSubMenu = item.submenu ? level_handle(root, item.submenu.get()) : NULLHANDLE;
    info->hItem = item.handle;
    return MRFROMLONG(TRUE);
}

// MM_SETITEM: the item with info->id takes the style, attributes, submenu and hItem given.
// A submenu handle of 0 keeps the submenu the item has while its style still says MIS_SUBMENU.
MRESULT set_item(Window* root, MenuState& state, MPARAM mp1, const MENUITEM* info) {
    if (!info) return MRFROMLONG(FALSE);
    MenuItemPlace place = find_id(*state.model, info->id, search_of(mp1));
    if (!place) return MRFROMLONG(FALSE);
    MenuItem& item = place.item();
    HWND current = item.submenu ? existing_level_handle(root, item.submenu.get()) : NULLHANDLE;
    bool replace = info->hwndSubMenu ? info->hwndSubMenu != current : item.submenu && !(info->afStyle & MIS_SUBMENU);
    std::unique_ptr<MenuModel> incoming;
    if (replace && info->hwndSubMenu && !(incoming = take_menu(root, place.model, info->hwndSubMenu)))
        return MRFROMLONG(FALSE);
    if (replace) {
        refresh_level(root, place.model, Change::Items);
        if (item.submenu) release_levels(root, *item.submenu, LevelFate::Drop);
        place.model->set_submenu(size_t(place.index), std::move(incoming));
        if (info->hwndSubMenu) adopt_levels(root, info->hwndSubMenu, item.submenu.get());
    }
    place.model->set_style(size_t(place.index), info->afStyle);
    item.attribute = info->afAttribute & USHORT(~MIA_HILITED);
    item.handle = info->hItem;
    resolve_bitmap(root, item);
    refresh_level(root, place.model, Change::Items);
    return MRFROMLONG(TRUE);
}

MRESULT query_item_text(MenuState& state, MPARAM mp1, MPARAM mp2) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), SubmenuSearch::Descend);
    char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
    size_t room = SHORT2FROMMP(mp1);
    if (!place || !buffer || room == 0) return MRFROMSHORT(0);
    const std::string& text = place.item().text;
    size_t count = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return MRFROMSHORT(count);
}

MRESULT set_item_text(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), SubmenuSearch::Descend);
    if (!place) return MRFROMLONG(FALSE);
    std::string text = text_from(mp2);
    if (text.size() > res::kLongestMenuText) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return MRFROMLONG(FALSE);
    }
    place.model->set_text(size_t(place.index), std::move(text));
    resolve_bitmap(root, place.item());
    refresh_level(root, place.model, Change::Looks);
    return MRFROMLONG(TRUE);
}

MRESULT item_id_from_position(MenuState& state, MPARAM mp1) {
    int position = SHORT(SHORT1FROMMP(mp1));
    int count = int(state.model->size());
    if (position == MIT_FIRST) position = 0;
    if (position == MIT_LAST) position = count - 1;
    if (position < 0 || position >= count) return MRFROMSHORT(MIT_ERROR);
    return MRFROMSHORT(state.model->item(size_t(position)).id);
}

MRESULT query_item_attr(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (!place) return MRFROMSHORT(0);
    USHORT attribute = USHORT(place.item().attribute | (is_highlighted(root, place) ? MIA_HILITED : 0));
    return MRFROMSHORT(attribute & SHORT1FROMMP(mp2));
}

MRESULT set_item_attr(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (!place) return MRFROMLONG(FALSE);
    place.model->set_attribute(size_t(place.index), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    refresh_level(root, place.model, Change::Looks);  // a highlighted item disabled loses it
    return MRFROMLONG(TRUE);
}

// Valid: it exists, and it and every item on the way to it can be chosen.
MRESULT is_item_valid(MenuState& state, MPARAM mp1) {
    std::vector<MenuItemPlace> path = path_to_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (path.empty()) return MRFROMLONG(FALSE);
    for (const MenuItemPlace& step : path)
        if (!step.item().selectable()) return MRFROMLONG(FALSE);
    return MRFROMLONG(TRUE);
}

// The item's rectangle in the window of its own level, lower-left origin; for a pull-down not
// open now, where it would be in it.
MRESULT query_item_rect(Window* root, MenuState& state, MPARAM mp1, RECTL* rect) {
    MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
    if (!place || !rect) return MRFROMLONG(FALSE);
    Window* level = open_window_showing(root, place.model);
    MenuLayout layout;
    int height = 0;
    if (level) {
        layout = state_of(level)->layout;
        height = level->rect.height;
    } else {
        MenuState closed;
        closed.role = MenuRole::Popup;
        closed.model = place.model;
        layout = lay_out(closed, nullptr);
        height = layout.height;
    }
    if (size_t(place.index) >= layout.items.size()) return MRFROMLONG(FALSE);
    const gfx::Rect& box = layout.items[size_t(place.index)].rect;
    *rect = {box.x, height - box.bottom(), box.right(), height - box.y};
    return MRFROMLONG(TRUE);
}

// During menu mode: highlights the item in its open level (MIT_NONE: none in this level),
// and with `dismiss` chooses it as Enter would.
MRESULT select_item_by_id(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2) {
    if (!state.tracking->active) return MRFROMLONG(FALSE);
    USHORT id = SHORT1FROMMP(mp1);
    if (id == USHORT(MIT_NONE)) {
        Window* level = open_window_showing(root, state.model);
        if (!level) return MRFROMLONG(FALSE);
        close_submenu(*state_of(level));
        select_item(level, *state_of(level), -1);
        return MRFROMLONG(TRUE);
    }
    MenuItemPlace place = find_id(*state.model, id, search_of(mp1));
    Window* level = place ? open_window_showing(root, place.model) : nullptr;
    if (!level || !place.item().selectable()) return MRFROMLONG(FALSE);
    MenuState& shown = *state_of(level);
    if (shown.selected != place.index) close_submenu(shown);
    select_item(level, shown, place.index);
    if (SHORT2FROMMP(mp2)) choose(root, level, place.index);
    return MRFROMLONG(TRUE);
}

// The highlighted item of this level, or with submenus, of the deepest open level below it.
MRESULT query_selected_id(Window* root, MenuState& state, MPARAM mp1) {
    Window* level = open_window_showing(root, state.model);
    USHORT found = USHORT(MIT_NONE);
    while (level) {
        const MenuState& shown = *state_of(level);
        if (shown.selected >= 0) found = shown.model->item(size_t(shown.selected)).id;
        if (search_of(mp1) == SubmenuSearch::ThisLevel) break;
        level = live_menu(shown.submenu);
    }
    return MRFROMSHORT(found);
}

MRESULT item_message(Window* window, MenuState& state, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* root = root_of(state);
    if (!root) return nullptr;
    switch (msg) {
    case MM_INSERTITEM: return insert_item(root, state, static_cast<const MENUITEM*>(PVOIDFROMMP(mp1)), mp2);
    case MM_DELETEITEM: return remove_item(root, state, mp1, Removal::Delete);
    case MM_REMOVEITEM: return remove_item(root, state, mp1, Removal::Keep);
    case MM_QUERYITEM: return query_item(root, state, mp1, static_cast<MENUITEM*>(PVOIDFROMMP(mp2)));
    case MM_SETITEM: return set_item(root, state, mp1, static_cast<const MENUITEM*>(PVOIDFROMMP(mp2)));
    case MM_SELECTITEM: return select_item_by_id(root, state, mp1, mp2);
    case MM_QUERYSELITEMID: return query_selected_id(root, state, mp1);
    case MM_QUERYITEMTEXT: return query_item_text(state, mp1, mp2);
    case MM_QUERYITEMTEXTLENGTH: {
        MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), SubmenuSearch::Descend);
        return MRFROMSHORT(place ? place.item().text.size() : 0);
    }
    case MM_SETITEMTEXT: return set_item_text(root, state, mp1, mp2);
    case MM_ITEMPOSITIONFROMID: {
        MenuItemPlace place = find_id(*state.model, SHORT1FROMMP(mp1), search_of(mp1));
        return MRFROMSHORT(place ? SHORT(place.index) : MIT_NONE);
    }
    case MM_ITEMIDFROMPOSITION: return item_id_from_position(state, mp1);
    case MM_QUERYITEMATTR: return query_item_attr(root, state, mp1, mp2);
    case MM_SETITEMATTR: return set_item_attr(root, state, mp1, mp2);
    case MM_ISITEMVALID: return is_item_valid(state, mp1);
    case MM_QUERYITEMRECT: return query_item_rect(root, state, mp1, static_cast<RECTL*>(PVOIDFROMMP(mp2)));
    default: (void)window; return nullptr;
    }
}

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
        if (found != root->level_windows.end() && found->second == window->handle) root->level_windows.erase(found);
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

void register_menu_classes() { register_builtin_class(kMenuClass, "menu", menu_proc, 0); }

HWND create_system_menu(Window* frame) {
    return create_root(frame, MenuRole::SystemButton, system_menu_model(), FID_SYSMENU);
}

HWND load_menu(Window* frame, HMODULE module, ULONG id) {
    if (id > 0xFFFF) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    auto bytes = res::find(uint32_t(module), RT_MENU, uint16_t(id));
    if (!bytes) {
        set_error(PMERR_RESOURCE_NOT_FOUND);
        return NULLHANDLE;
    }
    std::shared_ptr<MenuModel> tree = model_from_template(*bytes, module);
    if (!tree) {
        set_error(PMERR_INVALID_RESOURCE_FORMAT);
        report_damaged_resource("menu", id);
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
