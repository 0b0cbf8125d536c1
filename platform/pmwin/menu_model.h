// The menu's items and its keyboard navigation, without windows.
//
// A `MenuModel` is one menu level (a menu bar, a pull-down or a cascade) built from a plain
// item list; an item that opens a submenu owns the model of that submenu. The window code
// converts a parsed menu template into `MenuItemSpec`s, hands the bitmaps in through
// `resolve_bitmaps`, and drives the menu with the pure functions at the end of this file: each
// answers a key with a `MenuMove` that says what to highlight and whether to open, choose or
// leave, and the window code carries that out. Layout and drawing are in menu_draw.h.
//
// Items are kept as stored. Style words are not second-guessed: an item without MIS_TEXT
// still shows its text, and only MIS_SEPARATOR items have none. A MIS_BITMAP item's text
// "#1001" names the bitmap resource 1001.
//
// Texts are code page 437. A tilde marks the next character as the mnemonic ("~~" is a
// tilde). A tab (0x09) or a 0x08 splits a text in two parts, with the classic meanings:
// behind a tab the second part is LEFT-aligned in a column of its own, shared by every item
// of the same menu column (for shortcut texts); behind 0x08 it is RIGHT-aligned at the
// column's right edge. Only the first such mark splits; later ones stay in the second part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "pm.h"

namespace pm::win {

// One item as the window code hands it in (from a parsed template or built by hand).
struct MenuItemSpec {
    uint16_t style = 0, attribute = 0, id = 0;
    std::string text;  // code page 437; empty for a separator
    std::vector<MenuItemSpec> submenu;
    bool has_submenu = false;
};

// How the second part of a text is aligned (see the overview above).
enum class SecondPartAlignment { None, LeftInColumn, RightAtEdge };

class MenuModel;

struct MenuItem {
    uint16_t style = 0, attribute = 0, id = 0;
    std::string text;         // as stored, tilde included
    std::string first_part;   // before the tab or 0x08; the whole text when there is none
    std::string second_part;  // behind it
    SecondPartAlignment second_alignment = SecondPartAlignment::None;
    char mnemonic = 0;                  // the character after the tilde, ASCII letters lowered; 0 when none
    std::optional<uint16_t> bitmap_id;  // MIS_BITMAP with a text "#<decimal id>"
    std::shared_ptr<const gfx::Image> bitmap;  // supplied by the window code; may stay empty
    std::unique_ptr<MenuModel> submenu;        // set when the item opens a submenu
    uint32_t handle = 0;                       // MENUITEM's hItem, kept for the program

    bool is_separator() const { return (style & MIS_SEPARATOR) != 0; }
    bool is_bitmap() const { return bitmap_id.has_value(); }
    bool has_submenu() const { return submenu != nullptr; }
    // Can be highlighted and chosen: not a separator, not static, not disabled.
    bool selectable() const;
};

class MenuModel {
public:
    MenuModel() = default;
    explicit MenuModel(const std::vector<MenuItemSpec>& items);

    size_t size() const { return items_.size(); }
    const MenuItem& item(size_t index) const { return items_[index]; }
    std::span<const MenuItem> items() const { return items_; }
    MenuItem& item(size_t index) { return items_[index]; }
    // The first item with `id` on this level, or -1.
    int index_of_id(uint16_t id) const;
    // Sets the bits of `mask` in the item's attribute word to those of `value`. False for an
    // index out of range.
    bool set_attribute(size_t index, uint16_t mask, uint16_t value);

    // Changing items. `position` counts from 0; beyond the last item (or negative) means the
    // end. `insert` returns the new item's index; the submenu, when given, becomes the item's.
    size_t insert(int position, const MenuItemSpec& spec, std::unique_ptr<MenuModel> submenu = nullptr);
    // Takes the item out and hands it back, its submenu with it.
    MenuItem remove(size_t index);
    // A new text or style word: the parts, the mnemonic and the bitmap ID follow it. A new
    // bitmap ID leaves the item without an image until the window code gives it one.
    void set_text(size_t index, std::string text);
    void set_style(size_t index, uint16_t style);
    // Hands back the submenu the item had.
    std::unique_ptr<MenuModel> set_submenu(size_t index, std::unique_ptr<MenuModel> submenu);

    // Gives every bitmap item of this menu and its submenus the image that `lookup` returns
    // for its bitmap ID (nullptr: none; the item then keeps an empty box).
    using BitmapLookup = std::function<std::shared_ptr<const gfx::Image>(uint16_t bitmap_id)>;
    void resolve_bitmaps(const BitmapLookup& lookup);

    // Column of an item when this menu is a pull-down: an item with MIS_BREAK or
    // MIS_BREAKSEPARATOR starts a new one (on a menu bar, a new row).
    int column_of(size_t index) const { return columns_[index]; }
    int column_count() const { return columns_.empty() ? 0 : columns_.back() + 1; }

private:
    void number_columns();

    std::vector<MenuItem> items_;
    std::vector<int> columns_;
};

// ---- Finding items by ID ------------------------------------------------------------------
//
// An ID is looked for on the given level first, then, when asked to, in each submenu in turn,
// depth first. IDs need not be unique: the first found is the one.

enum class SubmenuSearch { ThisLevel, Descend };

struct MenuItemPlace {
    MenuModel* model = nullptr;
    int index = -1;
    explicit operator bool() const { return model != nullptr; }
    MenuItem& item() const { return model->item(size_t(index)); }
};

// The levels from `model` down to the one holding the item, each with the index of the item
// followed; empty when no item has `id`.
std::vector<MenuItemPlace> path_to_id(MenuModel& model, uint16_t id, SubmenuSearch search);
MenuItemPlace find_id(MenuModel& model, uint16_t id, SubmenuSearch search);
// `model` and every submenu below it, parents first.
void for_each_level(const MenuModel& model, const std::function<void(const MenuModel&)>& visit);

// ---- Navigation ---------------------------------------------------------------------------
//
// Pure decisions over a model; `current` is the highlighted item, or -1 for none.
//
// Menu bar: Left and Right move to the previous or next selectable item, wrapping at either
// end. Up and Down open the highlighted item's pull-down.
//
// Pull-down: Up and Down move to the previous or next selectable item in stored order, which
// is column after column, so Down from the last item of a column goes to the first of the
// next one, and from the very last item wraps to the first. Left and Right move to the
// neighbouring column that holds a selectable item, to the item at the same position from the
// top (or the nearest selectable one to it). With no column to go to, Right on an item with a
// submenu opens it; otherwise Right answers LeaveForward and Left LeaveBackward. The window
// code then does what a user expects of the parent: in a pull-down of the bar, move the bar's
// highlight to the next (previous) item and open its pull-down; in a cascade, Left closes it
// and returns to its parent item.
//
// Mnemonics are matched case-insensitively (ASCII letters) against the character behind the
// tilde, among selectable items only. When two or more items share the mnemonic, the key only
// highlights the next of them after the current one (cycling round), so that every one of them
// stays reachable; when exactly one item matches, the key also chooses it: the window code
// opens its submenu, or sends its command.

enum class MenuKind { Bar, PullDown };
enum class MenuKey { Up, Down, Left, Right };
enum class MenuAction {
    None,           // nothing changes
    Select,         // highlight `item`
    OpenSubmenu,    // highlight `item` and open its submenu
    Choose,         // highlight and choose `item`: open its submenu or send its command
    LeaveForward,   // Right with nowhere to go inside this menu
    LeaveBackward,  // Left with nowhere to go inside this menu
};

struct MenuMove {
    MenuAction action = MenuAction::None;
    int item = -1;
    bool operator==(const MenuMove&) const = default;
};

enum class StepDirection { Forward, Backward };

// The first selectable item, or -1.
int first_selectable(const MenuModel& model);
// The next selectable item after (before) `current`, wrapping; -1 when there is none.
// From `current` -1 it is the first (last) selectable item.
int step_selectable(const MenuModel& model, int current, StepDirection direction);

MenuMove navigate(const MenuModel& model, MenuKind kind, int current, MenuKey key);

// Selectable items whose mnemonic is `key`, in stored order.
std::vector<int> mnemonic_matches(const MenuModel& model, char key);
MenuMove press_mnemonic(const MenuModel& model, int current, char key);

}  // namespace pm::win
