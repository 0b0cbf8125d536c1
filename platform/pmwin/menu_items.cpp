// The MM_ messages that change and query a menu's items (MM_INSERTITEM, MM_DELETEITEM,
// MM_SETITEMTEXT, MM_QUERYITEM and the rest): `item_message` answers them for the window
// procedure in menu_window.cpp, which has the overview of the menu; menu_state.h declares what
// the files share.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "menu_state.h"
#include "origin.h"
#include "resources.h"

namespace pm::win::menus {

// ---- Menu messages: items changed and queried ----------------------------------------------
//
// Each acts on the level of the window it is sent to (the root, an open pull-down or a Level
// window), and below it where the message asks to look in submenus. A change is shown at once
// by every open window showing the level changed.

namespace {

enum class Change { Looks, Items };

SubmenuSearch search_of(MPARAM mp1) {
    return SHORT2FROMMP(mp1) ? SubmenuSearch::Descend : SubmenuSearch::ThisLevel;
}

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
    if (level == root && state.role == MenuRole::Bar && level->parent != desktop() &&
        state.layout.height != old_height)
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
    bool replace = info->hwndSubMenu ? info->hwndSubMenu != current
                                     : item.submenu && !(info->afStyle & MIS_SUBMENU);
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
    *rect = to_platform(height, layout.items[size_t(place.index)].rect);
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

}  // namespace

MRESULT item_message(Window* window, MenuState& state, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* root = root_of(state);
    if (!root) return nullptr;
    switch (msg) {
        case MM_INSERTITEM:
            return insert_item(root, state, static_cast<const MENUITEM*>(PVOIDFROMMP(mp1)), mp2);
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
        case MM_QUERYITEMRECT:
            return query_item_rect(root, state, mp1, static_cast<RECTL*>(PVOIDFROMMP(mp2)));
        default: (void)window; return nullptr;
    }
}

}  // namespace pm::win::menus
