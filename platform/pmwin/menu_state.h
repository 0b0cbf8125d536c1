// What the menu window's three files share: the state of a menu window and of menu mode, and
// the calls they make of one another. menu_window.cpp is the window class (building menus, their
// levels and handles, painting, opening and closing pull-downs, the owner's notes, the window
// procedure) and has the overview; menu_mode.cpp is menu mode (its modal loop, keys and mouse);
// menu_items.cpp answers the MM_ messages that change and query items.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core.h"
#include "menu_draw.h"
#include "menu_model.h"

namespace pm::win::menus {

// A Level window stands for a submenu while it is closed: the handle that MM_QUERYITEM gives as
// hwndSubMenu and that the owner's notifications carry. It is never shown; menu messages sent
// to it act on its submenu, and on the pull-down showing that submenu when one is open.
enum class MenuRole { Bar, SystemButton, Popup, Level };
enum class FirstItem { Highlighted, NotHighlighted };  // in a newly opened pull-down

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
    int depth = 0;  // menu messages being handled, nested (see NoteFlush)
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

// ---- menu_window.cpp: windows, levels and their handles, layout, opening and closing

MenuState* state_of(Window* window);  // nullptr when `window` is no menu window
Window* live_menu(HWND hwnd);
std::vector<Window*> open_levels(Window* root);
Window* root_of(const MenuState& state);
std::shared_ptr<const gfx::Image> load_bitmap(HMODULE module, uint16_t id);
Window* open_window_showing(Window* root, const MenuModel* model);
HWND level_handle(Window* root, MenuModel* model);
HWND existing_level_handle(Window* root, const MenuModel* model);
void note(Window* root, Note note);
MenuLayout lay_out(const MenuState& state, const Window* window);
void select_item(Window* level, MenuState& state, int index);
void close_submenu(MenuState& state);
void open_submenu(Window* level, MenuState& state, int index, FirstItem first);
void flush_notes(const std::shared_ptr<Tracking>& tracking);

// ---- menu_mode.cpp: menu mode

enum class SubmenuOpening { Open, Closed };
enum class ChosenBy { Keyboard, Pointer };

void end_menu_mode(Window* root);
void choose(Window* root, Window* level, int index, ChosenBy by = ChosenBy::Keyboard);
BOOL start_by_keyboard(Window* root, MenuState& state, SubmenuOpening opening);
BOOL start_by_mnemonic(Window* root, MenuState& state, char key);
MRESULT menu_char(Window* root, MenuState& state, MPARAM mp1, MPARAM mp2);
MRESULT menu_mouse(Window* window, const MenuState& state, ULONG msg, MPARAM mp1);

// ---- menu_items.cpp: the MM_ messages that change and query items

MRESULT item_message(Window* window, MenuState& state, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm::win::menus
