// Where a menu's items go and how they look, without windows.
//
// `layout_menu` places the items of one `MenuModel` level for a font: as a menu bar (a row of
// items, wrapped into further rows when the bar is too narrow) or as a pull-down (items top to
// bottom in columns). `draw_menu` paints that layout in the classic grey look, and `hit_test`
// maps a point back to an item. All coordinates are pixels in the menu window, origin at its
// top-left corner. The window code keeps one layout per open menu window and lays out again
// when the bar's width, the font or an item changes.
//
// Menu bar: items left to right in stored order; an item that does not fit in what is left of
// the row starts a new row, as does one with MIS_BREAK or MIS_BREAKSEPARATOR. Items with
// MIS_BUTTONSEPARATOR are taken out of that flow and set at the right end of the last row,
// behind a vertical line (on a row of their own when they do not fit there). Every item of a
// row is as high as the row's highest item.
//
// Pull-down: MIS_BREAK starts a new column, MIS_BREAKSEPARATOR a new column behind a vertical
// line; MIS_SEPARATOR items are horizontal lines across their column. A column is as wide as
// its widest item, and every item as wide as its column. Each text starts behind a space kept
// for a check mark. Behind a tab, second parts start at one x in their column: the widest first
// part among the column's split texts, plus a gap. Behind 0x08 they end at one x, the column's
// right edge less its margin; that margin holds the arrow of cascade items when the column has
// any. Bitmap items are as big as their bitmap plus the padding; MIA_FRAMED items carry a frame
// along their edge, with room for it added above and below their content (and, on the bar, to
// either side).
#pragma once

#include <vector>

#include "gfx/gfx.h"
#include "menu_model.h"

namespace pm::win {

// The system's menu metrics, derived from the menu font.
struct MenuMetrics {
    int bar_padding_x = 6;           // each side of a bar item's content
    int bar_padding_y = 3;           // above and below a bar item's content
    int item_padding_x = 6;          // pull-down: right of the content, when no arrow is there
    int item_padding_y = 2;          // pull-down: above and below an item's content
    int check_width = 14;            // pull-down: left of every item's content, for the check
    int arrow_width = 14;            // pull-down: right of the content in a column with cascades
    int part_gap = 14;               // least space between the two parts of a text
    int separator_height = 8;        // a MIS_SEPARATOR item
    int column_separator_width = 8;  // between columns split by MIS_BREAKSEPARATOR; holds the line
    int column_gap = 2;              // between columns split by MIS_BREAK
    int border = 2;                  // a pull-down's raised edge
    int frame = 1;                   // the frame of a MIA_FRAMED item
    int bitmap_scale = 1;            // whole factor that bitmap items are enlarged by
};
// `pixel_scale` is the display's whole scale factor: lines, edges and bitmaps grow by it, the
// rest follows the font, which is already of the display's size.
MenuMetrics menu_metrics(const gfx::Font& font, int pixel_scale = 1);

// The colours of the classic look, also for the window code that paints around a menu.
namespace menu_colors {
constexpr gfx::Color face = gfx::rgb(0xCC, 0xCC, 0xCC);
constexpr gfx::Color text = gfx::rgb(0, 0, 0);
constexpr gfx::Color disabled_text = gfx::rgb(0x80, 0x80, 0x80);
constexpr gfx::Color light = gfx::rgb(0xFF, 0xFF, 0xFF);   // lit edges, engraving
constexpr gfx::Color shadow = gfx::rgb(0x80, 0x80, 0x80);  // shaded edges, etched lines
constexpr gfx::Color dark_edge = gfx::rgb(0, 0, 0);        // outer shade of a pull-down
constexpr gfx::Color highlight = gfx::rgb(0, 0, 0x80);
constexpr gfx::Color highlight_text = gfx::rgb(0xFF, 0xFF, 0xFF);
constexpr gfx::Color frame = gfx::rgb(0, 0, 0);
}  // namespace menu_colors

struct MenuItemBox {
    gfx::Rect rect;         // the whole item, highlighted as one
    int content_x = 0;      // left edge of the first part of the text, or of the bitmap
    int second_part_x = 0;  // left edge of the second part, when the text has one
    int band = 0;           // the item's column (pull-down) or row (menu bar)
};

// An etched vertical line: shade at `x`, light at `x + 1`.
struct MenuLine {
    int x = 0, top = 0, height = 0;
};

struct MenuLayout {
    MenuKind kind = MenuKind::PullDown;
    MenuMetrics metrics;
    int width = 0, height = 0;
    std::vector<MenuItemBox> items;  // one per item of the model, in its order
    std::vector<MenuLine> lines;     // column break separators, the button separator
};

// `bar_width` is the width the bar has to fill; 0 lays a bar out in one row of its natural
// width. It does not matter for pull-downs.
MenuLayout layout_menu(const MenuModel& model, MenuKind kind, const gfx::Font& font,
                       const MenuMetrics& metrics, int bar_width = 0);

enum class MnemonicDisplay { Underlined, Hidden };

struct MenuDrawState {
    int selected = -1;  // highlighted as well as any item with MIA_HILITED
    MnemonicDisplay mnemonics = MnemonicDisplay::Underlined;
};

// Paints the whole menu at the painter's origin. The layout must be one made for `model`.
void draw_menu(gfx::Painter& painter, const MenuModel& model, const MenuLayout& layout, const gfx::Font& font,
               const MenuDrawState& state);

// The item under `point`, separators and disabled items included, or -1.
int hit_test(const MenuLayout& layout, gfx::Point point);

// Where the top-left corner of an item's submenu goes, in this menu's coordinates: under a
// bar item, its left edges in line; beside a pull-down item, its first item level with it.
gfx::Point submenu_position(const MenuLayout& layout, int index);

}  // namespace pm::win
