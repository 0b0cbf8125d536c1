// Menu mode, the menu's modal loop: how it starts (a press on an item, MM_STARTMENUMODE, an
// Alt+letter mnemonic), how the keys and the mouse drive the open levels while it lasts, and how
// a choice ends it and reaches the owner. The menu window class, and the overview of the menu,
// are in menu_window.cpp (start reading there); menu_state.h declares what the files share.
#include <memory>
#include <utility>
#include <vector>

#include "menu_state.h"

namespace pm::win::menus {

// ---- Menu mode -----------------------------------------------------------------------------

namespace {

enum class ClickKind { Single, Double };

struct Hit {
    Window* level = nullptr;  // none: outside every open menu
    int index = -1;           // none: on the menu, but on no item
};

Hit hit_at(Window* root, gfx::Point point) {
    std::vector<Window*> levels = open_levels(root);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!((*it)->style & WS_VISIBLE)) continue;  // a pull-down waiting for its WM_INITMENU
        gfx::Rect on = rect_on_desktop(*it);
        if (on.contains(point))
            return {*it, hit_test(state_of(*it)->layout, {point.x - on.x, point.y - on.y})};
    }
    return {};
}

const MenuItem& item_at(Window* level, int index) {
    return state_of(level)->model->item(size_t(index));
}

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

}  // namespace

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

namespace {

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

}  // namespace

// A submenu item opens its submenu. Any other item is offered to the owner (WM_MENUSELECT with
// TRUE); unless it refuses, menu mode ends (but for a MIA_NODISMISS item), then the choice is
// posted: WM_COMMAND, WM_SYSCOMMAND for a MIS_SYSCOMMAND item, WM_HELP for a MIS_HELP one,
// saying in mp2's high word whether the mouse chose it.
void choose(Window* root, Window* level, int index, ChosenBy by) {
    MenuState& state = *state_of(level);
    const MenuItem& item = state.model->item(size_t(index));
    if (!item.selectable()) return;
    select_item(level, state, index);
    if (item.has_submenu()) return open_submenu(level, state, index, FirstItem::Highlighted);
    ULONG message = (item.style & MIS_HELP)         ? WM_HELP
                    : (item.style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND
                                                    : WM_COMMAND;
    USHORT id = item.id;
    bool dismiss = !(item.attribute & MIA_NODISMISS);
    HWND owner = root->owner, root_handle = root->handle;
    std::shared_ptr<Tracking> tracking = state.tracking;
    if (owner) {
        HWND menu = level_handle(root, state.model);
        flush_notes(tracking);
        if (live_window(owner) &&
            !LONGFROMMR(WinSendMsg(owner, WM_MENUSELECT, MPFROM2SHORT(id, TRUE), MPFROMHWND(menu))))
            return;  // refused: the menu stays as it is
        root = live_menu(root_handle);
        if (!root || !tracking->active) return;  // the owner ended the menu itself
    }
    if (dismiss) end_menu_mode(root);  // destroys `level` when it is a popup
    if (owner)
        WinPostMsg(owner, message, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, by == ChosenBy::Pointer));
}

// ---- Keyboard ------------------------------------------------------------------------------

namespace {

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
    MenuMove move = navigate(*state.model, level == root ? MenuKind::Bar : MenuKind::PullDown, state.selected,
                             key);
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

bool is_modifier(USHORT vk) {
    return vk == VK_ALT || vk == VK_ALTGRAF || vk == VK_SHIFT || vk == VK_CTRL;
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace pm::win::menus
