// TAMSEL12's menus as item lists, with its two menu bitmaps, for the tests of the menu's model
// and of its drawing (menu_model_test, menu_draw_test).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "menu_model.h"

namespace pm::win::menu_items {

using gfx::Color;

// Small builders make single item specs, list functions combine them into pull-downs, and
// tamsel12_bar nests these into the tree from which a MenuModel is made. Bitmap items carry only a
// label such as "#1001"; menu_bitmap later supplies the picture for the number, built by image_of
// from rows of characters and coloured by palette. Tests address items by position, so the order
// within the lists matters as much as their contents.
inline MenuItemSpec text(const char* label, uint16_t style = MIS_TEXT, uint16_t attribute = 0) {
    return {style, attribute, 200, label, {}, false};
}
// The id 0xFFFF keeps separators apart from the other items here, which use 100 and 200.
inline MenuItemSpec separator() {
    return {MIS_SEPARATOR, MIA_DISABLED, 0xFFFF, "", {}, false};
}
// The list is taken by value and moved, so nested calls hand their items up without copying them
// again. The final true is set whatever the style says.
inline MenuItemSpec submenu(const char* label, uint16_t style, uint16_t id, std::vector<MenuItemSpec> items) {
    return {style, 0, id, label, std::move(items), true};
}

inline std::vector<MenuItemSpec> four_texts() {
    return {text("Text"), text("Text"), text("Text"), text("Text")};
}

// The breaks stand at index 4 and 7, and the tests count on that. In "~81" the mnemonic is the 8
// alone.
inline std::vector<MenuItemSpec> separators_items() {
    return {text("Item ~1"),
            text("Item ~2"),
            separator(),
            text("Item ~3"),
            text("Item ~4", MIS_BREAK),
            text("Item ~5"),
            text("Item ~6"),
            text("Item ~7", MIS_BREAKSEPARATOR),
            separator(),
            text("Item ~81"),
            text("Item ~82")};
}

// First parts grow while second parts shrink, so a wrong alignment after the tab or the 0x08 shows
// at once.
inline std::vector<MenuItemSpec> columns_items() {
    return {text("1 \t****"),
            text("22 \t***"),
            text("333 \t**"),
            text("4444 \t*"),
            text("5 \b****", MIS_BREAKSEPARATOR),
            text("66 \b***"),
            text("777 \b**"),
            text("8888 \b*")};
}

// The five submenus share the id 100, so they can be told apart only by position, through BarItem.
inline std::vector<MenuItemSpec> tamsel12_bar() {
    const uint16_t opens = MIS_TEXT | MIS_SUBMENU;
    return {
        submenu("~Separators", opens, 100, separators_items()),
        submenu(
            "~Bitmaps", opens, 100,
            {text("Text"), text("#1001", MIS_BITMAP), text("#1002", MIS_BITMAP, MIA_FRAMED), text("Text")}),
        submenu("~Columns", opens, 100, columns_items()),
        submenu("~Cascades", opens, 100,
                {submenu("cascade ~1", opens, 200, four_texts()),
                 submenu("Cascade ~2", opens, 200, four_texts())}),
        submenu("~Help", MIS_SUBMENU | MIS_BUTTONSEPARATOR, 100, {text("~General ..."), text("~About ...")}),
    };
}

// The values are the positions in tamsel12_bar and must change together with its order.
enum BarItem { Separators, Bitmaps, Columns, Cascades, Help };

// The two menu bitmaps, one hexadecimal palette index per pixel, top row first.
inline const std::vector<std::string> paper_rows = {
    "00000088888", "08fff008888", "0ffff0f0888", "0ffff0ff088", "0ffff0ff808", "0ffff000000", "0fffff88880",
    "0fffffffff0", "0fffffffff0", "0fffffffff0", "0fffffffff0", "0fffffffff0", "08fffffff80", "00000000000"};
inline const std::vector<std::string> folder_rows = {
    "8888888000088", "8888880e8e808", "877777e8e8e80", "0666666666660", "0fffffffffff0", "0fefefefefef0",
    "0fffffffffff0", "0fefefefefef0", "0fffffffffff0", "0fefefefefef0", "0888888888880", "0000000000000"};

// Digits and letters not listed, 'f' among them, come out white.
inline Color palette(char index) {
    switch (index) {
        case '0': return gfx::rgb(0, 0, 0);
        case '6': return gfx::rgb(0x80, 0x80, 0);
        case '7': return gfx::rgb(0x80, 0x80, 0x80);
        case '8': return gfx::rgb(0xCC, 0xCC, 0xCC);
        case 'e': return gfx::rgb(0xFF, 0xFF, 0);
        default: return gfx::rgb(0xFF, 0xFF, 0xFF);
    }
}

// The first row sets the width, so there must be at least one row and all must be equally long;
// paper_rows gives 11 * 14 = 154 pixels.
inline std::shared_ptr<const gfx::Image> image_of(const std::vector<std::string>& rows) {
    auto image = std::make_shared<gfx::Image>();
    image->width = int(rows[0].size());
    image->height = int(rows.size());
    for (const std::string& row : rows)
        for (char pixel : row) image->pixels.push_back(palette(pixel));
    return image;
}

// Null tells the model that there is no such bitmap.
inline std::shared_ptr<const gfx::Image> menu_bitmap(uint16_t id) {
    if (id == 1001) return image_of(paper_rows);
    if (id == 1002) return image_of(folder_rows);
    return nullptr;
}

}  // namespace pm::win::menu_items
