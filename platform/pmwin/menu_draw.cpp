// Menu layout and drawing; the rules for where items go are in menu_draw.h.
//
// Layout measures each item's content once (text parts or bitmap), then places the items band
// by band: a column of a pull-down, or a row of the menu bar. Drawing only reads the layout.
#include "menu_draw.h"

#include <algorithm>
#include <cstdlib>

namespace pm::win {

using gfx::Rect;

// The sizes a default MenuMetrics holds are fixed pixel counts, so they are multiplied by the
// scale. The paddings, margins and gap follow the font, which brings its own size. With a font 16
// high and 7 wide at scale 1, bar_padding_y is max(2, 3) = 3, item_padding_y is 2, check_width is
// 16 and part_gap is 14.
MenuMetrics menu_metrics(const gfx::Font& font, int pixel_scale) {
    int height = font.height();
    int character = std::max(4, font.average_char_width());
    // A scale of zero or less counts as 1; otherwise it would wipe out the borders and separators.
    int scale = std::max(1, pixel_scale);
    MenuMetrics metrics;
    metrics.separator_height *= scale;
    metrics.column_separator_width *= scale;
    metrics.column_gap *= scale;
    metrics.border *= scale;
    metrics.frame *= scale;
    metrics.bitmap_scale = scale;
    metrics.bar_padding_x = character;
    metrics.bar_padding_y = std::max(2, height / 5);
    metrics.item_padding_x = character;
    metrics.item_padding_y = std::max(2, height / 7);
    // The margin for the tick grows with the font but never drops below 12 scaled pixels: a font
    // 16 high gives 16 at scale 1 and 24 at scale 2.
    metrics.check_width = std::max(12 * scale, height);
    metrics.arrow_width = std::max(12 * scale, height);
    metrics.part_gap = 2 * character;
    return metrics;
}

namespace {

// An item's content without padding: its text parts, or its bitmap.
struct ContentSize {
    // Both stay 0 for a bitmap or a separator.
    int first = 0, second = 0;  // widths of the text parts
    int width = 0, height = 0;  // a bitmap's size; for a text, the height only
};

bool is_framed(const MenuItem& item) {
    return (item.attribute & MIA_FRAMED) != 0;
}

bool has_second_part(const MenuItem& item) {
    return item.second_alignment != SecondPartAlignment::None;
}

// Room between the edge of a framed item and its content: the frame and one pixel.
int frame_room(const MenuItem& item, const MenuMetrics& metrics) {
    return is_framed(item) ? metrics.frame + 1 : 0;
}

// The separator test comes first, so a separator measures zero in every field; its height comes
// from the metrics when the column is placed.
ContentSize measure_content(const MenuItem& item, const gfx::Font& font, int bitmap_scale) {
    ContentSize size;
    if (item.is_separator()) return size;
    if (item.is_bitmap()) {
        // A bitmap that was not supplied keeps a box of a text's height, so the item stays usable.
        size.width = item.bitmap ? item.bitmap->width * bitmap_scale : font.height();
        size.height = item.bitmap ? item.bitmap->height * bitmap_scale : font.height();
        return size;
    }
    size.first = gfx::measure_mnemonic_text(font, item.first_part);
    if (has_second_part(item)) size.second = gfx::measure_mnemonic_text(font, item.second_part);
    // Only the first part counts here. Where there is a second part, shape_column and
    // bar_item_width add the gap and its width, since a pull-down and a bar combine the two
    // differently.
    size.width = size.first;
    size.height = font.height();
    return size;
}

// The result runs parallel to the model: sizes[i] belongs to item i, and the placing functions
// index both with the same number.
std::vector<ContentSize> measure_all(const MenuModel& model, const gfx::Font& font, int bitmap_scale) {
    std::vector<ContentSize> sizes;
    sizes.reserve(model.size());
    for (const MenuItem& item : model.items()) sizes.push_back(measure_content(item, font, bitmap_scale));
    return sizes;
}

// ---- Pull-down ----------------------------------------------------------------------------

struct ColumnShape {
    int split_first = 0;  // widest first part among texts with a second part
    int inner = 0;        // widest content
    bool has_cascade = false;
};

// Takes two passes, because the first part that sets split_first may belong to the last item, and
// the second pass needs the final value for every item.
ColumnShape shape_column(const MenuModel& model, const std::vector<ContentSize>& sizes, size_t begin,
                         size_t end, const MenuMetrics& metrics) {
    ColumnShape shape;
    for (size_t index = begin; index < end; ++index) {
        const MenuItem& item = model.item(index);
        // First parts of right-aligned items count as well, so a long one also pushes out the
        // second parts that line up within the column.
        if (has_second_part(item)) shape.split_first = std::max(shape.split_first, sizes[index].first);
        shape.has_cascade = shape.has_cascade || item.has_submenu();
    }
    for (size_t index = begin; index < end; ++index) {
        const MenuItem& item = model.item(index);
        const ContentSize& size = sizes[index];
        // With first/second widths of 40/30 and 60/20 and a gap of 14, an item of the first kind
        // needs 60 + 14 + 30 = 104 when its second part is aligned in the column, but 40 + 14 + 30
        // = 84 when it sits at the right edge.
        int inner = size.width;
        if (item.second_alignment == SecondPartAlignment::LeftInColumn)
            inner = shape.split_first + metrics.part_gap + size.second;
        else if (item.second_alignment == SecondPartAlignment::RightAtEdge)
            inner = size.first + metrics.part_gap + size.second;
        shape.inner = std::max(shape.inner, inner);
    }
    return shape;
}

// Places the items [begin, end) as one column at `x`; returns the column's size. The margins
// left and right of the content leave room for a frame, so framed items only grow in height
// and every content of the column starts at one x.
gfx::Point place_column(const MenuModel& model, const std::vector<ContentSize>& sizes, size_t begin,
                        size_t end, int x, MenuLayout& layout) {
    const MenuMetrics& metrics = layout.metrics;
    ColumnShape shape = shape_column(model, sizes, begin, end, metrics);
    // One item with a submenu widens the margin for the whole column, so the arrow never lands on
    // an item's content and all rows keep the same width.
    int right_margin = shape.has_cascade ? metrics.arrow_width : metrics.item_padding_x;
    int width = metrics.check_width + shape.inner + right_margin;
    int y = metrics.border;
    for (size_t index = begin; index < end; ++index) {
        const MenuItem& item = model.item(index);
        int room = frame_room(item, metrics);
        // The room is counted above and below. For a text 16 high with padding 2, a plain item is
        // 20 high; with a frame of 1 the room is 2 and the item is 24 high.
        int height = item.is_separator() ? metrics.separator_height
                                         : sizes[index].height + 2 * (metrics.item_padding_y + room);
        MenuItemBox& box = layout.items[index];
        box.rect = {x, y, width, height};
        box.content_x = x + metrics.check_width;
        // A right-aligned part ends where the right margin begins; any other starts at the
        // column's common split. Items without a second part get a position too, which draw_text
        // ignores. With x 1, check_width 16, inner 104 and margin 7, the width is 127, and a
        // right-aligned part 30 wide starts at 1 + 127 - 7 - 30 = 91.
        box.second_part_x = item.second_alignment == SecondPartAlignment::RightAtEdge
                                ? x + width - right_margin - sizes[index].second
                                : box.content_x + shape.split_first + metrics.part_gap;
        box.band = model.column_of(index);
        y += height;
    }
    // y started at the top border, so that is taken off again: the caller compares bare column
    // heights and adds both borders itself.
    return {width, y - metrics.border};
}

// An empty model gives no columns, and the menu is then just its borders.
MenuLayout layout_pull_down(const MenuModel& model, const gfx::Font& font, const MenuMetrics& metrics) {
    MenuLayout layout;
    layout.kind = MenuKind::PullDown;
    layout.metrics = metrics;
    layout.items.resize(model.size());
    std::vector<ContentSize> sizes = measure_all(model, font, metrics.bitmap_scale);
    int x = metrics.border, tallest = 0;
    // Each round takes one run of neighbouring items with the same column number. The end starts
    // one past the beginning, so every round places at least one item and the loop advances.
    for (size_t begin = 0, end = 0; begin < model.size(); begin = end) {
        end = begin + 1;
        while (end < model.size() && model.column_of(end) == model.column_of(begin)) ++end;
        // Only a later column can have a line or a gap before it; a break style on the very first
        // item changes nothing here.
        if (begin > 0 && (model.item(begin).style & MIS_BREAKSEPARATOR)) {
            // The line is two pixels wide and centred in its strip: in a strip of 8 it takes the
            // pixels at x + 3 and x + 4. Its height stays 0 until all columns are placed and the
            // tallest is known.
            layout.lines.push_back({x + (metrics.column_separator_width - 2) / 2, metrics.border, 0});
            x += metrics.column_separator_width;
        } else if (begin > 0) {
            x += metrics.column_gap;
        }
        gfx::Point size = place_column(model, sizes, begin, end, x, layout);
        x += size.x;
        tallest = std::max(tallest, size.y);
    }
    for (MenuLine& line : layout.lines) line.height = tallest;
    layout.width = x + metrics.border;
    layout.height = tallest + 2 * metrics.border;
    return layout;
}

// ---- Menu bar -----------------------------------------------------------------------------

struct BarRows {
    // The last entry is the row being filled. start_row must have run once before an item is
    // placed, as place_in_row reads and raises that entry.
    std::vector<int> heights;
    int x = 0;      // where the next item of the current row goes
    int right = 0;  // the rightmost edge so far
    // The least height keeps a row without items, or with only low bitmaps, as high as a row of
    // plain text. The rightmost edge is kept, because it spans all rows.
    void start_row(int least_height) {
        heights.push_back(least_height);
        x = 0;
    }
};

// Unlike in a pull-down, a frame widens the item here, as the bar has no check margin to absorb
// it: content 40 with padding 7 and a frame of 1 takes 40 + 2 * (7 + 2) = 58.
int bar_item_width(const MenuItem& item, const ContentSize& size, const MenuMetrics& metrics) {
    int content = size.width;
    if (has_second_part(item)) content = size.first + metrics.part_gap + size.second;
    return content + 2 * (metrics.bar_padding_x + frame_room(item, metrics));
}

// Fixes only the horizontal position. Top and height stay 0 until settle_rows, since a later item
// may still make this row higher.
void place_in_row(const MenuModel& model, const std::vector<ContentSize>& sizes, size_t index, int width,
                  BarRows& rows, MenuLayout& layout) {
    const MenuMetrics& metrics = layout.metrics;
    int room = frame_room(model.item(index), metrics);
    MenuItemBox& box = layout.items[index];
    box.rect = {rows.x, 0, width, 0};
    box.content_x = rows.x + metrics.bar_padding_x + room;
    box.second_part_x = box.content_x + sizes[index].first + metrics.part_gap;
    // For a bar the band is the row's index in rows.heights, and settle_rows looks up the top and
    // height by it.
    box.band = int(rows.heights.size()) - 1;
    int height = sizes[index].height + 2 * (metrics.bar_padding_y + room);
    rows.heights.back() = std::max(rows.heights.back(), height);
    rows.x += width;
    rows.right = std::max(rows.right, rows.x);
}

// Gives every item and line the top and height of its row; returns the bar's height.
int settle_rows(const BarRows& rows, MenuLayout& layout) {
    std::vector<int> tops(rows.heights.size(), 0);
    // Each row starts where the one above ends: heights 20 and 24 give tops 0 and 20, and the bar
    // is 44 high.
    for (size_t row = 1; row < tops.size(); ++row) tops[row] = tops[row - 1] + rows.heights[row - 1];
    for (MenuItemBox& box : layout.items) {
        box.rect.y = tops[size_t(box.band)];
        box.rect.height = rows.heights[size_t(box.band)];
    }
    // Lines belong to the last row: layout_bar adds one only in front of the buttons, and those
    // are placed last, in a single row. The line stops two pixels short of the row's top and
    // bottom.
    for (MenuLine& line : layout.lines) {
        line.top = tops.back() + 2;
        line.height = rows.heights.back() - 4;
    }
    return tops.back() + rows.heights.back();
}

bool is_button(const MenuItem& item) {
    return (item.style & MIS_BUTTONSEPARATOR) != 0;
}

// Works in two passes: ordinary items flow from the left and wrap, then the buttons go as one
// block at the right end of the last row. A bar_width of zero or less means no limit, so only
// break styles start new rows.
MenuLayout layout_bar(const MenuModel& model, const gfx::Font& font, const MenuMetrics& metrics,
                      int bar_width) {
    MenuLayout layout;
    layout.kind = MenuKind::Bar;
    layout.metrics = metrics;
    layout.items.resize(model.size());
    std::vector<ContentSize> sizes = measure_all(model, font, metrics.bitmap_scale);
    bool limited = bar_width > 0;
    int least_height = font.height() + 2 * metrics.bar_padding_y;
    BarRows rows;
    rows.start_row(least_height);
    int buttons_width = 0;
    for (size_t index = 0; index < model.size(); ++index) {
        const MenuItem& item = model.item(index);
        int width = bar_item_width(item, sizes[index], metrics);
        // Buttons are only added up here, as the block's place depends on where the other items
        // end. Their break styles are not looked at.
        if (is_button(item)) {
            buttons_width += width;
            continue;
        }
        bool breaks = (item.style & (MIS_BREAK | MIS_BREAKSEPARATOR)) != 0;
        // Without the test for rows.x > 0, a break on the first item, or an item wider than the
        // bar, would leave an empty row above it. In a bar of 200 with 150 used, an item of 50
        // still fits and one of 51 wraps.
        if (rows.x > 0 && (breaks || (limited && rows.x + width > bar_width))) rows.start_row(least_height);
        place_in_row(model, sizes, index, width, rows, layout);
    }
    if (buttons_width > 0) {
        int needed = metrics.column_separator_width + buttons_width;
        // The block moves to a new row as a whole, together with the strip for its line.
        if (limited && rows.x > 0 && rows.x + needed > bar_width) rows.start_row(least_height);
        // The block ends at the bar's right edge unless it would then run into the items before
        // it. With a bar of 300, items up to 120, buttons of 60 and a strip of 8, needed is 68 and
        // end is 300, so the buttons start at 240 and the line at 235.
        int end = limited ? std::max(bar_width, rows.x + needed) : rows.x + needed;
        rows.x = end - buttons_width;
        layout.lines.push_back({rows.x - metrics.column_separator_width / 2 - 1, 0, 0});
        for (size_t index = 0; index < model.size(); ++index)
            if (is_button(model.item(index)))
                place_in_row(model, sizes, index, bar_item_width(model.item(index), sizes[index], metrics),
                             rows, layout);
    }
    // This has to wait for the buttons, as a framed or bitmap button can still raise the last row.
    layout.height = settle_rows(rows, layout);
    layout.width = limited ? bar_width : rows.right;
    return layout;
}

// ---- Drawing ------------------------------------------------------------------------------

struct ItemLook {
    bool highlighted = false;
    bool disabled = false;
    gfx::Color ink = menu_colors::text;
};

// Disabled wins over highlighted for the ink only: a selected disabled item still gets the
// highlight background, with its text in the disabled colour.
ItemLook look_of(const MenuItem& item, int index, const MenuDrawState& state) {
    ItemLook look;
    look.highlighted = index == state.selected || (item.attribute & MIA_HILITED);
    look.disabled = (item.attribute & MIA_DISABLED) != 0;
    look.ink = look.disabled      ? menu_colors::disabled_text
               : look.highlighted ? menu_colors::highlight_text
                                  : menu_colors::text;
    return look;
}

// Paints two adjacent pixel columns, which is the width the layout reckons with when it centres a
// line.
void draw_etched_vline(gfx::Painter& painter, const MenuLine& line) {
    painter.vline(line.x, line.top, line.height, menu_colors::shadow);
    painter.vline(line.x + 1, line.top, line.height, menu_colors::light);
}

void draw_separator(gfx::Painter& painter, const Rect& rect) {
    int y = rect.y + rect.height / 2 - 1;
    painter.hline(rect.x + 2, y, rect.width - 4, menu_colors::shadow);
    painter.hline(rect.x + 2, y + 1, rect.width - 4, menu_colors::light);
}

void draw_text(gfx::Painter& painter, const MenuItem& item, const MenuItemBox& box, const gfx::Font& font,
               const ItemLook& look, const MenuDrawState& state) {
    // Centres the font's height in the item, then goes down by the ascent: in an item 20 high, a
    // font 16 high with ascent 12 has its baseline 2 + 12 = 14 below the top.
    int baseline = box.rect.y + (box.rect.height - font.height()) / 2 + font.ascent();
    bool underline = state.mnemonics == MnemonicDisplay::Underlined;
    auto draw_parts = [&](int dx, int dy, gfx::Color ink) {
        painter.mnemonic_text(font, box.content_x + dx, baseline + dy, item.first_part, ink, underline);
        if (has_second_part(item))
            painter.mnemonic_text(font, box.second_part_x + dx, baseline + dy, item.second_part, ink,
                                  underline);
    };
    // Disabled texts are engraved: a light copy one pixel down and right, grey on top.
    if (look.disabled) draw_parts(1, 1, menu_colors::light);
    draw_parts(0, 0, look.ink);
}

// Each pixel as a factor x factor block: bitmaps grow by whole pixels and stay sharp.
gfx::Image enlarged(const gfx::Image& image, int factor) {
    if (factor <= 1) return image;
    gfx::Image out{image.width * factor, image.height * factor, {}};
    // The cast comes before the multiplication, so the product is worked out in size_t rather than
    // int.
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] = image.at(x / factor, y / factor);
    return out;
}

void draw_bitmap(gfx::Painter& painter, const MenuItem& item, const MenuItemBox& box, const ItemLook& look,
                 int bitmap_scale) {
    // The layout still kept a box for the missing bitmap, so the item can be highlighted and hit
    // though it shows no picture.
    if (!item.bitmap) return;
    const gfx::Image image = enlarged(*item.bitmap, bitmap_scale);
    int y = box.rect.y + (box.rect.height - image.height) / 2;
    if (!look.highlighted) return painter.draw_image(image, box.content_x, y);
    // A highlighted bitmap is shown inverted, as the text of a highlighted item is.
    gfx::Image inverted = image;
    // Pixels whose top byte is zero are left alone. The others keep that byte and flip the three
    // below it, so 0xFF0000FF becomes 0xFFFFFF00.
    for (gfx::Color& pixel : inverted.pixels)
        if (pixel >> 24) pixel ^= 0x00FFFFFFu;
    painter.draw_image(inverted, box.content_x, y);
}

// A straight stroke two pixels high, from one point to another.
void draw_stroke(gfx::Painter& painter, gfx::Point from, gfx::Point to, gfx::Color ink) {
    // One step per pixel along the longer axis leaves no gaps in the stroke. Both ends are drawn,
    // so strokes that share a point meet there.
    int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    for (int step = 0; step <= steps; ++step) {
        // Multiplying before dividing spreads the rounding over the stroke: 3 pixels across in 5
        // steps gives offsets 0, 0, 1, 1, 2, 3. When both points coincide, steps is 0 and the
        // division is skipped.
        int x = from.x + (steps ? (to.x - from.x) * step / steps : 0);
        int y = from.y + (steps ? (to.y - from.y) * step / steps : 0);
        painter.fill_rect({x, y, 1, 2}, ink);
    }
}

// A tick in the space kept left of the content: a short stroke down to the knee, a long one up.
void draw_check(gfx::Painter& painter, const MenuItemBox& box, const MenuMetrics& metrics, gfx::Color ink) {
    // The tick is a square that leaves two pixels at each side of the margin or the item,
    // whichever is tighter, but is at least 6. With a check_width of 16 and an item 20 high, the
    // size is 12 and the square starts 2 right and 4 down from the item's corner.
    int size = std::max(6, std::min(metrics.check_width - 4, box.rect.height - 4));
    int left = box.rect.x + (metrics.check_width - size) / 2;
    int top = box.rect.y + (box.rect.height - size) / 2;
    // The knee lies two pixels above the square's lower edge, because a stroke is two pixels high
    // and grows downwards.
    gfx::Point knee{left + size / 3, top + size - 2};
    draw_stroke(painter, {left, top + size / 2}, knee, ink);
    draw_stroke(painter, knee, {left + size - 1, top}, ink);
}

// Centres the arrow in the right margin that place_column widens for a column with a submenu. An
// ascent of 12 gives 12 * 2 / 3 = 8, made odd as 9, and a width of 5.
void draw_arrow(gfx::Painter& painter, const MenuItemBox& box, const gfx::Font& font,
                const MenuMetrics& metrics, gfx::Color ink) {
    int size = std::max(5, font.ascent() * 2 / 3) | 1;  // odd, so the tip is one pixel
    int width = size / 2 + 1;
    int x = box.rect.right() - metrics.arrow_width + (metrics.arrow_width - width) / 2;
    painter.arrow_right(x, box.rect.y + (box.rect.height - size) / 2, size, ink);
}

// The order matters: the highlight fills the whole box, so the frame, content, tick and arrow must
// come after it. A separator returns early and never shows a highlight, even when selected.
void draw_item(gfx::Painter& painter, const MenuModel& model, const MenuLayout& layout, int index,
               const gfx::Font& font, const MenuDrawState& state) {
    const MenuItem& item = model.item(size_t(index));
    const MenuItemBox& box = layout.items[size_t(index)];
    if (item.is_separator()) return draw_separator(painter, box.rect);
    ItemLook look = look_of(item, index, state);
    if (look.highlighted) painter.fill_rect(box.rect, menu_colors::highlight);
    if (is_framed(item)) painter.frame_rect(box.rect, menu_colors::frame, layout.metrics.frame);
    if (item.is_bitmap())
        draw_bitmap(painter, item, box, look, layout.metrics.bitmap_scale);
    else
        draw_text(painter, item, box, font, look, state);
    if (item.attribute & MIA_CHECKED) draw_check(painter, box, layout.metrics, look.ink);
    // A bar shows no arrow: layout_bar keeps no room for one, and its submenus open below the
    // item.
    if (item.has_submenu() && layout.kind == MenuKind::PullDown)
        draw_arrow(painter, box, font, layout.metrics, look.ink);
}

}  // namespace

// The bar_width applies to a bar only; a pull-down takes its width from its columns.
MenuLayout layout_menu(const MenuModel& model, MenuKind kind, const gfx::Font& font,
                       const MenuMetrics& metrics, int bar_width) {
    return kind == MenuKind::Bar ? layout_bar(model, font, metrics, bar_width)
                                 : layout_pull_down(model, font, metrics);
}

void draw_menu(gfx::Painter& painter, const MenuModel& model, const MenuLayout& layout, const gfx::Font& font,
               const MenuDrawState& state) {
    Rect whole{0, 0, layout.width, layout.height};
    painter.fill_rect(whole, menu_colors::face);
    // The outer bevel is one pixel wide and the inner one takes the rest of the border, so below 2
    // nothing would be left for the inner. A border of 3 is drawn as 1 + 2.
    if (layout.kind == MenuKind::PullDown && layout.metrics.border >= 2) {
        painter.bevel(whole, gfx::Painter::Bevel::Raised, menu_colors::face, menu_colors::dark_edge);
        painter.bevel(whole.inset(1), gfx::Painter::Bevel::Raised, menu_colors::light, menu_colors::shadow,
                      layout.metrics.border - 1);
    }
    for (const MenuLine& line : layout.lines) draw_etched_vline(painter, line);
    // If items were added or removed since the layout was made, taking the smaller count keeps
    // both from being indexed past their end.
    size_t count = std::min(model.size(), layout.items.size());
    for (size_t index = 0; index < count; ++index) draw_item(painter, model, layout, int(index), font, state);
}

// The point is in the layout's own coordinates, with the menu's corner at 0, 0. Separators are
// found like other items; borders, column gaps and the space below a short column give -1.
int hit_test(const MenuLayout& layout, gfx::Point point) {
    for (size_t index = 0; index < layout.items.size(); ++index)
        if (layout.items[index].rect.contains(point)) return int(index);
    return -1;
}

// The -1 that hit_test returns for a miss is accepted and gives a default point, as does an index
// past the end.
gfx::Point submenu_position(const MenuLayout& layout, int index) {
    if (index < 0 || size_t(index) >= layout.items.size()) return {};
    const Rect& rect = layout.items[size_t(index)].rect;
    if (layout.kind == MenuKind::Bar) return {rect.x, rect.bottom()};
    // Going up by the border lines up the rows: an item at y 41 with a border of 3 puts the
    // submenu at 38, and its first item, placed one border down, is at 41 again if the submenu
    // uses the same metrics.
    return {rect.right() + layout.metrics.border, rect.y - layout.metrics.border};
}

}  // namespace pm::win
