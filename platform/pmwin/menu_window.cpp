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
// open levels in desktop coordinates and drives them. A choice first ends menu mode completely
// (popups gone, capture and focus given back, the bar repainted and on the screen) and only
// then posts WM_COMMAND (WM_SYSCOMMAND for system items) to the owner: the owner handles it
// after the menu is gone, however long it takes.
//
// Creation data (WM_CREATE's mp1): either a menu template in the binary format, its first four
// bytes holding its length, as a WinCreateWindow caller passes it; or, for the windows this
// file makes itself, a pointer to a `MenuSetup`. A setup is recognised by being the one this
// thread is creating at that moment, never by its bytes, so no caller's data is mistaken for it.
#include "menu_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "frame.h"
#include "menu_draw.h"
#include "menu_model.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {

namespace {

constexpr uint32_t kMenuClassIndex = 4;
constexpr uint32_t kTemplateHeaderBytes = 10;
constexpr uint32_t kLongestTemplate = 0x10000;  // control data longer than this is refused

enum class MenuRole { Bar, SystemButton, Popup };
enum class FirstItem { Highlighted, NotHighlighted };  // in a newly opened pull-down
enum class SubmenuOpening { Open, Closed };
enum class ClickKind { Single, Double };

// One menu mode, kept by the root and shared by its levels and by the loop that waits for it.
struct Tracking {
    bool active = false;
    HWND previous_focus = 0;
    bool button_down = false;
    bool press_opened = false;        // the press held now opened what is shown, unmoved since
    bool press_on_open_item = false;  // the press hit the bar item whose pull-down was open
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
};

thread_local const MenuSetup* pending_setup = nullptr;

// ---- Windows and levels --------------------------------------------------------------------

Window* live_window(HWND hwnd) {
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    return window && !window->destroying ? window : nullptr;
}

MenuState* state_of(Window* window) {
    if (!window || !window->window_class || window->window_class->index != kMenuClassIndex) return nullptr;
    return static_cast<MenuState*>(window->control);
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
    if (length < kTemplateHeaderBytes || length > kLongestTemplate) return nullptr;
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

HWND create_with_setup(Window* parent, const MenuSetup& setup, const gfx::Rect& rect, HWND owner, ULONG id) {
    const MenuSetup* outer = std::exchange(pending_setup, &setup);
    HWND hwnd = create_window(parent, find_class(WC_MENU, 0), "", WS_VISIBLE, rect, owner, id,
                              const_cast<MenuSetup*>(&setup), nullptr);
    pending_setup = outer;
    return hwnd;
}

HWND create_root(Window* frame, MenuRole role, std::shared_ptr<MenuModel> tree, ULONG id) {
    MenuSetup setup;
    setup.role = role;
    setup.model = tree.get();
    setup.tree = std::move(tree);
    setup.tracking = std::make_shared<Tracking>();
    return create_with_setup(frame, setup, {}, frame->handle, id);
}

// ---- Layout and painting -------------------------------------------------------------------

MenuLayout lay_out(const MenuState& state, const Window* window) {
    const gfx::Font& font = system_font();
    MenuMetrics metrics = menu_metrics(font, pixel_scale());
    if (state.role == MenuRole::Bar)
        return layout_menu(*state.model, MenuKind::Bar, font, metrics, window->rect.width);
    if (state.role == MenuRole::Popup) return layout_menu(*state.model, MenuKind::PullDown, font, metrics);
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

// One pixel for a factor x factor block: the average of its opaque pixels, or transparent when
// most of it is, so thin strokes survive a shrink.
gfx::Color block_average(const gfx::Image& image, int left, int top, int factor) {
    uint32_t red = 0, green = 0, blue = 0, opaque = 0;
    for (int y = top; y < top + factor; ++y) {
        for (int x = left; x < left + factor; ++x) {
            gfx::Color pixel = image.at(x, y);
            if (!(pixel >> 24)) continue;
            red += (pixel >> 16) & 0xFF, green += (pixel >> 8) & 0xFF, blue += pixel & 0xFF, ++opaque;
        }
    }
    if (opaque * 2 < uint32_t(factor * factor)) return 0;
    return gfx::rgb(uint8_t(red / opaque), uint8_t(green / opaque), uint8_t(blue / opaque));
}

gfx::Image shrink(const gfx::Image& image, int factor) {
    gfx::Image small;
    small.width = image.width / factor;
    small.height = image.height / factor;
    small.pixels.resize(size_t(small.width) * size_t(small.height));
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            small.pixels[size_t(y) * size_t(small.width) + size_t(x)] = block_average(image, x * factor, y * factor, factor);
    return small;
}

void draw_icon(gfx::Painter& painter, const gfx::Image& icon, const gfx::Rect& area) {
    if (area.empty()) return;
    int factor = 1;
    while (icon.width / factor > area.width || icon.height / factor > area.height) ++factor;
    gfx::Image shown = factor == 1 ? icon : shrink(icon, factor);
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

void select_item(Window* level, MenuState& state, int index) {
    if (state.selected == index) return;
    state.selected = index;
    invalidate_all(level);
}

// ---- Opening and closing levels ------------------------------------------------------------

void close_submenu(MenuState& state) {
    HWND popup = std::exchange(state.submenu, 0);
    if (live_window(popup)) WinDestroyWindow(popup);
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

void open_submenu(Window* level, MenuState& state, int index, FirstItem first) {
    close_submenu(state);
    MenuModel* submodel = state.model->item(size_t(index)).submenu.get();
    if (!submodel) return;
    if (state.role == MenuRole::SystemButton) enable_system_commands(level, *submodel);
    const gfx::Font& font = system_font();
    MenuSetup setup{MenuRole::Popup, state.tree, submodel,
                    layout_menu(*submodel, MenuKind::PullDown, font, menu_metrics(font, pixel_scale())), state.root,
                    state.tracking};
    gfx::Rect rect = place_popup(level, state, index, setup.layout.width, setup.layout.height);
    state.submenu = create_with_setup(desktop(), setup, rect, level->handle, 0);
    Window* popup = live_menu(state.submenu);
    if (popup && first == FirstItem::Highlighted) select_item(popup, *state_of(popup), first_selectable(*submodel));
}

// ---- Menu mode -----------------------------------------------------------------------------

bool enter_menu_mode(Window* root) {
    Tracking& tracking = *state_of(root)->tracking;
    if (tracking.active) return false;
    tracking = Tracking{};
    tracking.active = true;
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
}

// Runs the modal loop until menu mode ends; `root` may be gone when it returns.
void run_menu_mode(Window* root) {
    std::shared_ptr<Tracking> tracking = state_of(root)->tracking;
    HWND handle = root->handle;
    if (!tracking->active) return;
    run_modal_loop(handle, [tracking] { return !tracking->active; });
    if (!tracking->active) return;
    if (Window* still = live_menu(handle))
        end_menu_mode(still);  // a WM_QUIT ended the loop
    else
        tracking->active = false;
}

// A submenu item opens its submenu; any other item ends menu mode, then reports the choice.
void choose(Window* root, Window* level, int index) {
    MenuState& state = *state_of(level);
    const MenuItem& item = state.model->item(size_t(index));
    if (!item.selectable()) return;
    select_item(level, state, index);
    if (item.has_submenu()) return open_submenu(level, state, index, FirstItem::Highlighted);
    ULONG message = (item.style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
    USHORT id = item.id;
    HWND owner = root->owner;
    end_menu_mode(root);  // destroys `level` when it is a popup
    if (owner) WinPostMsg(owner, message, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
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
    if (state.role == MenuRole::Popup) return FALSE;
    int first = first_selectable(*state.model);
    if (first < 0) return FALSE;
    if (!enter_menu_mode(root)) return TRUE;
    select_item(root, state, first);
    if (opening == SubmenuOpening::Open) open_submenu(root, state, first, FirstItem::Highlighted);
    run_menu_mode(root);
    return TRUE;
}

BOOL start_by_mnemonic(Window* root, MenuState& state, char key) {
    if (state.role == MenuRole::Popup) return FALSE;
    if (state.tracking->active) return apply_mnemonic(root, open_levels(root).back(), key);
    if (press_mnemonic(*state.model, -1, key).action == MenuAction::None) return FALSE;
    enter_menu_mode(root);
    apply_mnemonic(root, root, key);
    run_menu_mode(root);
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
        return run_menu_mode(root);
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
    if (item.selectable() && !item.has_submenu()) choose(root, hit.level, hit.index);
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
    window->control = state.release();
    return nullptr;
}

void destroy_menu(Window* window, MenuState* state) {
    if (state->root == window->handle) state->tracking->active = false;  // its loop ends with it
    if (MenuState* parent = state_of(live_window(window->owner)); parent && parent->submenu == window->handle)
        parent->submenu = 0;
    delete state;
    window->control = nullptr;
}

MRESULT EXPENTRY menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (msg == WM_CREATE) return create_menu(window, mp1);
    MenuState* state = state_of(window);
    if (!state) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY: destroy_menu(window, state); return nullptr;
    case WM_SIZE:
        if (state->role != MenuRole::Popup) state->layout = lay_out(*state, window);
        return nullptr;
    case WM_PAINT: paint_menu(window, *state); return nullptr;
    case WMP_MENU_BAR_HEIGHT: return MRFROMLONG(bar_height(*state, int(LONGFROMMP(mp1))));
    case WMP_MENU_MNEMONIC: return MRFROMLONG(start_by_mnemonic(window, *state, char(SHORT1FROMMP(mp1))));
    case MM_STARTMENUMODE: {
        SubmenuOpening opening = SHORT1FROMMP(mp1) ? SubmenuOpening::Open : SubmenuOpening::Closed;
        return MRFROMLONG(start_by_keyboard(window, *state, opening));
    }
    case MM_ENDMENUMODE:
        if (Window* root = live_menu(state->root)) end_menu_mode(root);
        return MRFROMLONG(TRUE);
    case MM_QUERYITEMCOUNT: return MRFROMSHORT(state->model->size());
    case WM_CHAR: return menu_char(window, *state, mp1, mp2);
    case WM_SETFOCUS:  // focus taken elsewhere during menu mode ends it
        if (!SHORT1FROMMP(mp2) && state->role != MenuRole::Popup) end_menu_mode(window);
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

void register_menu_classes() { register_builtin_class(kMenuClassIndex, "menu", menu_proc, 0); }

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
    if (Window* old = child_from_id(frame, FID_MENU)) WinDestroyWindow(old->handle);
    return create_root(frame, MenuRole::Bar, std::move(tree), FID_MENU);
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

extern "C" HWND APIENTRY WinLoadMenu(HWND frame, HMODULE module, ULONG id) {
    using namespace pm::win;
    Window* window = own_window_from_handle(frame);
    if (!window) return NULLHANDLE;
    trace_call("WinLoadMenu", frame, id);
    return load_menu(window, module, id);
}
