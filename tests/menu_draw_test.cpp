// The menu's layout and drawing without windows, on TAMSEL12's menus.
//
// Layout is checked against the structure a user sees (which items share a column, where
// second parts line up, where Help sits); drawing is checked by the pixels that matter.
// Pictures of every pull-down are kept under tests/data/menu as references for the eye; set
// TAMSEL_WRITE_MENU_PICTURES=1 to write them again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "menu_draw.h"
#include "menu_items.h"
#include "menu_model.h"

namespace pm::win {
namespace {

using namespace menu_items;
using gfx::Color;
using gfx::Point;
using gfx::Rect;

// Two routes through the menu code are checked here, both on models built in memory. Layout tests
// take a pull-down of the bar, pass it through lay_out and compare the rectangles, bands, lines
// and text positions that come back. Drawing tests hand the same layout on to render and look at
// the framebuffer, pixel by pixel or with row_has and count_in. The font is loaded once and shared
// by the suite, while the bar and the metrics are made anew for each test. The last test compares
// whole pictures with stored ones, or writes them.
class MenuDrawTest : public ::testing::Test {
protected:
    // The suite owns the font through a plain pointer: release() gives it up here and
    // TearDownTestSuite deletes it. SetUp asserts it again, since the helpers dereference it
    // without a check.
    static void SetUpTestSuite() {
        std::string error;
        font = gfx::Font::open_file(TAMSEL_TEST_FONT, 12, error).release();
        ASSERT_NE(font, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete font;
        font = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(font, nullptr);
        // Bitmap items name their picture only by a label such as "#1001"; this attaches the
        // images. It has to come before a layout is made, because the height of a bitmap item
        // follows from its image.
        bar.resolve_bitmaps(menu_bitmap);
        metrics = menu_metrics(*font);
    }

    // The reference points into `bar`, so it is good for the length of one test. The item must
    // have a submenu, as the five of the bar do.
    const MenuModel& pull_down(BarItem which) const { return *bar.item(which).submenu; }
    // A width of 0 means there is no width to fill, and the menu becomes as wide as its items
    // need.
    MenuLayout lay_out(const MenuModel& model, MenuKind kind = MenuKind::PullDown, int width = 0) const {
        return layout_menu(model, kind, *font, metrics, width);
    }
    gfx::Framebuffer render(const MenuModel& model, const MenuLayout& layout,
                            MenuDrawState state = {}) const {
        // Magenta is not in the bitmaps' palette, so a pixel that draw_menu leaves out stays
        // visible instead of passing for part of a picture.
        gfx::Framebuffer target(layout.width, layout.height, gfx::rgb(0xFF, 0, 0xFF));
        gfx::Painter painter(target);
        draw_menu(painter, model, layout, *font, state);
        return target;
    }

    static inline gfx::Font* font = nullptr;
    MenuModel bar{tamsel12_bar()};
    MenuMetrics metrics;
};

// ---- Layout --------------------------------------------------------------------------------

TEST_F(MenuDrawTest, SeparatorsPullDownHasThreeColumnsWithOneLine) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    // Item 4 carries MIS_BREAK and item 7 MIS_BREAKSEPARATOR, and each opens a new column; hence 0
    // to 3, 4 to 6 and 7 to 10.
    const std::vector<std::vector<int>> columns = {{0, 1, 2, 3}, {4, 5, 6}, {7, 8, 9, 10}};
    int previous_right = 0;
    for (size_t column = 0; column < columns.size(); ++column) {
        const Rect& top = layout.items[size_t(columns[column][0])].rect;
        EXPECT_GE(top.x, previous_right) << "column " << column;
        EXPECT_EQ(top.y, metrics.border);
        // `y` runs down the column: each item must start exactly where the one above ended, and
        // the first one directly below the border.
        int y = top.y;
        for (int index : columns[column]) {
            const Rect& rect = layout.items[size_t(index)].rect;
            EXPECT_EQ(layout.items[size_t(index)].band, int(column));
            EXPECT_EQ(rect.x, top.x) << "item " << index;
            EXPECT_EQ(rect.width, top.width) << "item " << index;
            EXPECT_EQ(rect.y, y) << "item " << index;  // stacked without gaps or overlap
            y = rect.bottom();
        }
        previous_right = top.right();
    }
    EXPECT_LT(layout.items[2].rect.height, layout.items[1].rect.height);  // a line, not a row
    // Only the break separator draws a line: between the second and the third column.
    ASSERT_EQ(layout.lines.size(), 1u);
    // The line is two pixels wide, x and x + 1, and both must lie in the gap between items 4 and
    // 7.
    EXPECT_GE(layout.lines[0].x, layout.items[4].rect.right());
    EXPECT_LT(layout.lines[0].x + 1, layout.items[7].rect.x);
    EXPECT_EQ(layout.width, layout.items[7].rect.right() + metrics.border);
    // The first and third columns each hold three texts and a separator, so they reach lowest;
    // item 10 ends the third and sets the height.
    EXPECT_EQ(layout.height, layout.items[10].rect.bottom() + metrics.border);
}

TEST_F(MenuDrawTest, ColumnsPullDownAlignsSecondPartsByTheirMark) {
    const MenuModel& model = pull_down(Columns);
    MenuLayout layout = lay_out(model);
    // Tab: second parts start at one x, clear of the widest first part.
    int tab_x = layout.items[0].second_part_x;
    // The space before the tab belongs to the first part, so it is measured along with the digits.
    int widest_first = gfx::measure_mnemonic_text(*font, "4444 ");
    for (int index : {0, 1, 2, 3}) {
        EXPECT_EQ(layout.items[size_t(index)].second_part_x, tab_x) << "item " << index;
        EXPECT_EQ(layout.items[size_t(index)].band, 0);
    }
    EXPECT_GE(tab_x, layout.items[0].content_x + widest_first + metrics.part_gap);
    // 0x08: second parts end at one x, inside their column.
    int end_x = -1;
    // Right alignment shows in the sum of start and width. "****" starts further left than "*",
    // yet both must end at the x taken from item 4, the first one visited.
    for (int index : {4, 5, 6, 7}) {
        const MenuItemBox& box = layout.items[size_t(index)];
        const MenuItem& item = model.item(size_t(index));
        int end = box.second_part_x + gfx::measure_mnemonic_text(*font, item.second_part);
        if (end_x < 0) end_x = end;
        EXPECT_EQ(end, end_x) << "item " << index;
        EXPECT_EQ(box.band, 1);
        EXPECT_GE(box.second_part_x,
                  box.content_x + gfx::measure_mnemonic_text(*font, item.first_part) + metrics.part_gap);
    }
    EXPECT_LT(end_x, layout.items[4].rect.right());
    // Items 4 and 7 have the longest and the shortest second part, so equal starts here would mean
    // alignment as after a tab.
    EXPECT_NE(layout.items[4].second_part_x, layout.items[7].second_part_x);  // not left-aligned
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GE(layout.lines[0].x, layout.items[0].rect.right());
}

TEST_F(MenuDrawTest, HelpSitsAtTheRightEndOfTheBarBehindALine) {
    // Both widths have room for a single row; the spare space goes between Cascades and Help, not
    // between the other items.
    for (int width : {640, 400}) {
        MenuLayout layout = lay_out(bar, MenuKind::Bar, width);
        EXPECT_EQ(layout.width, width);
        EXPECT_EQ(layout.items[Help].rect.right(), width);
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_GE(layout.lines[0].x, layout.items[Cascades].rect.right());
        EXPECT_LT(layout.lines[0].x + 1, layout.items[Help].rect.x);
        // Unlike a pull-down, the bar has no border to its left: its first item starts at 0.
        EXPECT_EQ(layout.items[Separators].rect.x, 0);
        for (int index = Bitmaps; index <= Cascades; ++index)  // one row, left to right
            EXPECT_EQ(layout.items[size_t(index)].rect.x, layout.items[size_t(index - 1)].rect.right());
        EXPECT_EQ(layout.height, layout.items[Help].rect.height);
    }
    // Without a width to fill, the bar is as wide as its items and Help follows the line.
    MenuLayout natural = lay_out(bar, MenuKind::Bar);
    EXPECT_EQ(natural.items[Help].rect.right(), natural.width);
    // With whole numbers, "less than x + 1" means "at most x": Help starts no nearer to Cascades
    // than half the separator's width.
    EXPECT_LT(natural.items[Cascades].rect.right() + metrics.column_separator_width / 2,
              natural.items[Help].rect.x + 1);
}

TEST_F(MenuDrawTest, NarrowBarWrapsIntoRows) {
    MenuLayout natural = lay_out(bar, MenuKind::Bar);
    // Four pixels are too few for Columns, so it is the first item to wrap. In a bar `band` counts
    // rows, where in a pull-down it counts columns.
    int width = natural.items[Bitmaps].rect.right() + 4;  // room for two items a row
    MenuLayout layout = lay_out(bar, MenuKind::Bar, width);
    EXPECT_EQ(layout.items[Separators].band, 0);
    EXPECT_EQ(layout.items[Bitmaps].band, 0);
    EXPECT_EQ(layout.items[Columns].band, 1);
    EXPECT_EQ(layout.items[Columns].rect.x, 0);
    EXPECT_EQ(layout.items[Columns].rect.y, layout.items[Separators].rect.bottom());
    for (const MenuItemBox& box : layout.items) EXPECT_LE(box.rect.right(), width);
    // Help keeps to the right edge after wrapping too, and lies in the lowest row, whose bottom is
    // the height of the bar.
    EXPECT_EQ(layout.items[Help].rect.right(), width);
    EXPECT_EQ(layout.height, layout.items[Help].rect.bottom());
    EXPECT_GT(layout.height, natural.height);
}

TEST_F(MenuDrawTest, BitmapItemsAreAsBigAsTheirBitmapAndFramedOnesBigger) {
    MenuLayout layout = lay_out(pull_down(Bitmaps));
    // 14 and 12 are the row counts of paper_rows and folder_rows. The framed item adds, above and
    // below, the frame's thickness and one more pixel between frame and picture.
    EXPECT_EQ(layout.items[1].rect.height, 14 + 2 * metrics.item_padding_y);
    EXPECT_EQ(layout.items[2].rect.height, 12 + 2 * (metrics.item_padding_y + metrics.frame + 1));
    // A bitmap the window code could not supply keeps a box, so the item stays usable.
    MenuModel missing({text("#4711", MIS_BITMAP)});
    EXPECT_GT(lay_out(missing).items[0].rect.height, 0);
}

TEST_F(MenuDrawTest, HitTestFindsTheItemUnderThePoint) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    // The loop takes in the separators, items 2 and 8: hit_test goes by geometry alone and leaves
    // it to its caller whether an item can be chosen.
    for (size_t index = 0; index < model.size(); ++index) {
        const Rect& rect = layout.items[index].rect;
        EXPECT_EQ(hit_test(layout, {rect.x, rect.y}), int(index));
        // right() and bottom() lie one past the item, so the last pixel that still belongs to it
        // is one less in each direction.
        EXPECT_EQ(hit_test(layout, {rect.right() - 1, rect.bottom() - 1}), int(index));
    }
    EXPECT_EQ(hit_test(layout, {0, 0}), -1);  // the border
    // The line between columns belongs to no item, so a point on it finds nothing, the same as a
    // point outside the menu.
    EXPECT_EQ(hit_test(layout, {layout.lines[0].x, layout.height / 2}), -1);
    EXPECT_EQ(hit_test(layout, {-5, 10}), -1);
    // x equal to the width is already one pixel outside, as columns run from 0 to width - 1.
    EXPECT_EQ(hit_test(layout, {layout.width, 10}), -1);
}

TEST_F(MenuDrawTest, SubmenusOpenUnderTheBarAndBesideTheirItem) {
    MenuLayout strip = lay_out(bar, MenuKind::Bar, 480);
    const Rect& columns = strip.items[Columns].rect;
    // Positions are relative to the parent menu's own layout, not to the desktop. Under a bar the
    // submenu starts flush with the left edge of its item.
    Point below = submenu_position(strip, Columns);
    EXPECT_EQ(below.x, columns.x);
    EXPECT_EQ(below.y, columns.bottom());
    MenuLayout cascades = lay_out(pull_down(Cascades));
    const Rect& second = cascades.items[1].rect;
    Point corner = submenu_position(cascades, 1);
    EXPECT_GE(corner.x, second.right());
    // The cascade is raised by its own border. With a border of 3 and an item at y = 40, it would
    // open at 37 and its first item would land at 40.
    EXPECT_EQ(corner.y + metrics.border, second.y);  // the cascade's first item level with it
    EXPECT_EQ(submenu_position(cascades, 7).x, 0);   // no such item
}

TEST_F(MenuDrawTest, EmptyMenusLayOutAndDrawWithoutItems) {
    MenuModel empty;
    MenuLayout pull = lay_out(empty);
    // Without items just the two side borders are left. A bar keeps the width it was given and
    // some height, so that the strip does not vanish.
    EXPECT_EQ(pull.width, 2 * metrics.border);
    EXPECT_EQ(hit_test(pull, {1, 1}), -1);
    // The picture is dropped; the point is that drawing copes with a layout that has no items.
    render(empty, pull);
    MenuLayout strip = lay_out(empty, MenuKind::Bar, 300);
    EXPECT_EQ(strip.width, 300);
    EXPECT_GT(strip.height, 0);
    render(empty, strip);
}

// ---- Drawing -------------------------------------------------------------------------------

bool row_has(const gfx::Framebuffer& target, int y, int from_x, int to_x, Color color) {
    // to_x itself is not looked at, which lets callers pass right() directly.
    for (int x = from_x; x < to_x; ++x)
        if (target.at(x, y) != color) return false;
    return true;
}

// Counts exact matches only, so a blended pixel at the edge of a letter is not counted as text
// colour. The area must lie within the target.
int count_in(const gfx::Framebuffer& target, const Rect& area, Color color) {
    int count = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) count += target.at(x, y) == color;
    return count;
}

TEST_F(MenuDrawTest, PullDownShowsEtchedLinesAndARaisedBorder) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout);
    for (int index : {2, 8}) {  // the two separator items: shade above light, most of the width
        const Rect& rect = layout.items[size_t(index)].rect;
        // The pair of rows straddles the middle of the item. With rect.y = 10 and a height of 8,
        // the shade is in row 13 and the light in row 14.
        int y = rect.y + rect.height / 2 - 1;
        EXPECT_TRUE(row_has(target, y, rect.x + 3, rect.right() - 3, menu_colors::shadow)) << index;
        EXPECT_TRUE(row_has(target, y + 1, rect.x + 3, rect.right() - 3, menu_colors::light)) << index;
    }
    const MenuLine& line = layout.lines[0];
    // ASSERT stops at the first wrong pixel, where EXPECT would report one failure for each row of
    // the line.
    for (int y = line.top; y < line.top + line.height; ++y) {
        ASSERT_EQ(target.at(line.x, y), menu_colors::shadow) << y;
        ASSERT_EQ(target.at(line.x + 1, y), menu_colors::light) << y;
    }
    // MIS_BREAK draws no line: the gap between the first two columns is plain face.
    int gap = layout.items[0].rect.right();
    EXPECT_EQ(count_in(target, {gap, metrics.border, layout.items[4].rect.x - gap, layout.height - 4},
                       menu_colors::shadow),
              0);
    // Light at the top left and dark at the bottom right make the menu look raised. The dark edge
    // is the outermost pixel, with the shadow one pixel further in.
    EXPECT_EQ(target.at(1, 1), menu_colors::light);
    EXPECT_EQ(target.at(layout.width - 1, layout.height - 1), menu_colors::dark_edge);
    EXPECT_EQ(target.at(layout.width - 2, layout.height / 2), menu_colors::shadow);
}

TEST_F(MenuDrawTest, MnemonicIsUnderlinedUnderItsLetterOnly) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer shown = render(model, layout);
    // Both pictures differ only in the mnemonic setting, with no item selected (-1), so the pixels
    // in which they differ are the underline and nothing else.
    gfx::Framebuffer hidden = render(model, layout, {-1, MnemonicDisplay::Hidden});
    const MenuItemBox& box = layout.items[9];  // "Item ~81": the 8 only
    int letter_x = box.content_x + font->measure("Item ");
    int letter_width = font->measure("8");
    // `top` starts at the largest value and `bottom` below the first row, so the first differing
    // pixel sets both.
    int differing = 0, top = INT32_MAX, bottom = -1;
    for (int y = box.rect.y; y < box.rect.bottom(); ++y)
        for (int x = box.rect.x; x < box.rect.right(); ++x) {
            if (shown.at(x, y) == hidden.at(x, y)) continue;
            ++differing;
            EXPECT_GE(x, letter_x);
            EXPECT_LT(x, letter_x + letter_width);
            EXPECT_EQ(shown.at(x, y), menu_colors::text);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // One pixel less than the letter's width is accepted. The check also fails if nothing differs,
    // which the checks inside the loop would not notice.
    EXPECT_GE(differing, letter_width - 1);
    EXPECT_EQ(top, bottom);  // one line
    // Text is centred in its row. In a row 20 high, a font of height 14 and ascent 11 has its
    // baseline at 3 + 11 = 14 below the top; the underline may not lie above that.
    int baseline = box.rect.y + (box.rect.height - font->height()) / 2 + font->ascent();
    EXPECT_GT(top, baseline - 1);
    // The tilde itself is not drawn: the text is as wide as "Item 81".
    int rightmost = 0;
    // A tilde drawn as a character would push the digits right, and the last black pixel would
    // pass the measured end of "Item 81".
    for (int y = box.rect.y; y < box.rect.bottom(); ++y)
        for (int x = box.rect.x; x < box.rect.right(); ++x)
            if (shown.at(x, y) == menu_colors::text) rightmost = std::max(rightmost, x);
    EXPECT_LE(rightmost, box.content_x + font->measure("Item 81"));
}

TEST_F(MenuDrawTest, FramedBitmapItemHasAFrameAndBothBitmapsShow) {
    const MenuModel& model = pull_down(Bitmaps);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout);
    const Rect& framed = layout.items[2].rect;
    EXPECT_TRUE(row_has(target, framed.y, framed.x, framed.right(), menu_colors::frame));
    EXPECT_TRUE(row_has(target, framed.bottom() - 1, framed.x, framed.right(), menu_colors::frame));
    // Together with the two rows above, this covers the whole outer ring of the item: the frame
    // runs along the edge of the rectangle, not around the bitmap.
    for (int y = framed.y; y < framed.bottom(); ++y) {
        EXPECT_EQ(target.at(framed.x, y), menu_colors::frame);
        EXPECT_EQ(target.at(framed.right() - 1, y), menu_colors::frame);
    }
    const Rect& plain = layout.items[1].rect;
    EXPECT_EQ(count_in(target, {plain.x, plain.y, plain.width, 1}, menu_colors::frame), 0);
    // Each bitmap is drawn whole at its item's content position, centred in height.
    for (auto [index, rows] : {std::pair{1, &paper_rows}, std::pair{2, &folder_rows}}) {
        const MenuItemBox& box = layout.items[size_t(index)];
        auto image = image_of(*rows);
        // For the framed item this gives (12 + 2 * (padding + frame + 1) - 12) / 2, that is
        // padding + frame + 1 below the top of the item.
        int top = box.rect.y + (box.rect.height - image->height) / 2;
        gfx::Image drawn = target.crop({box.content_x, top, image->width, image->height});
        // Comparing all pixels rules out scaling, clipping and a shift by even one pixel.
        EXPECT_EQ(drawn.pixels, image->pixels) << "item " << index;
    }
}

TEST_F(MenuDrawTest, SelectionIsShownInvertedAndMarksFollowTheAttributes) {
    const MenuModel& cascades = pull_down(Cascades);
    MenuLayout layout = lay_out(cascades);
    gfx::Framebuffer plain = render(cascades, layout);
    gfx::Framebuffer chosen = render(cascades, layout, {1});
    const Rect& second = layout.items[1].rect;
    // One pixel in from the corner there is neither text nor mark, so the background colour shows.
    EXPECT_EQ(chosen.at(second.x + 1, second.y + 1), menu_colors::highlight);
    EXPECT_GT(count_in(chosen, second, menu_colors::highlight_text), 10);
    // No black may remain, neither in the text nor in the arrow; both have to change colour with
    // the background.
    EXPECT_EQ(count_in(chosen, second, menu_colors::text), 0);
    EXPECT_EQ(chosen.at(layout.items[0].rect.x + 1, layout.items[0].rect.y + 1), menu_colors::face);
    // Both cascade items carry an arrow in the right margin; the selected one in white.
    for (const gfx::Framebuffer* target : {&plain, &chosen}) {
        // Item 0 is unselected in both pictures, so its arrow stays black even while its neighbour
        // is highlighted.
        const Rect& first = layout.items[0].rect;
        Rect margin{first.right() - metrics.arrow_width, first.y, metrics.arrow_width, first.height};
        EXPECT_GT(count_in(*target, margin, menu_colors::text), 4);
    }
    Rect arrow_margin{second.right() - metrics.arrow_width, second.y, metrics.arrow_width, second.height};
    EXPECT_GT(count_in(chosen, arrow_margin, menu_colors::highlight_text), 4);

    // MIA_CHECKED puts a mark in the space kept left of the text; MIA_DISABLED engraves the
    // text in grey and white, with no black left; MIA_HILITED highlights without a selection.
    MenuModel model({text("~Checked", MIS_TEXT, MIA_CHECKED), text("~Plain"),
                     text("~Greyed", MIS_TEXT, MIA_DISABLED), text("~Lit", MIS_TEXT, MIA_HILITED)});
    MenuLayout small = lay_out(model);
    gfx::Framebuffer target = render(model, small);
    // The strip at the left of an item that is kept free for the mark. It is there for unmarked
    // items too, which is why the same strip of "Plain" must hold no black.
    auto check_area = [&](int index) {
        const Rect& rect = small.items[size_t(index)].rect;
        return Rect{rect.x, rect.y, metrics.check_width, rect.height};
    };
    EXPECT_GT(count_in(target, check_area(0), menu_colors::text), 6);
    EXPECT_EQ(count_in(target, check_area(1), menu_colors::text), 0);
    const Rect& greyed = small.items[2].rect;
    EXPECT_EQ(count_in(target, greyed, menu_colors::text), 0);
    EXPECT_GT(count_in(target, greyed, menu_colors::disabled_text), 10);
    // The inset keeps the edge of the item out of the count, so the light pixels found come from
    // the engraved text.
    EXPECT_GT(count_in(target, greyed.inset(2), menu_colors::light), 10);
    EXPECT_EQ(target.at(small.items[3].rect.x + 1, small.items[3].rect.y + 1), menu_colors::highlight);
}

TEST_F(MenuDrawTest, HighlightedBitmapIsInverted) {
    const MenuModel& model = pull_down(Bitmaps);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout, {1});
    const MenuItemBox& box = layout.items[1];
    auto image = image_of(paper_rows);
    int top = box.rect.y + (box.rect.height - image->height) / 2;
    // The first pixel of paper_rows is '0', black, and turns white. The one at column 2 of row 3,
    // in "0ffff0ff088", is 'f', white, and turns black.
    EXPECT_EQ(target.at(box.content_x, top), gfx::rgb(0xFF, 0xFF, 0xFF));  // black corner
    EXPECT_EQ(target.at(box.content_x + 2, top + 3), gfx::rgb(0, 0, 0));   // white sheet
}

// ---- Reference pictures ---------------------------------------------------------------------

TEST_F(MenuDrawTest, PicturesMatchTheReferencesLoosely) {
    MenuModel marks({text("~Checked", MIS_TEXT, MIA_CHECKED), text("~Greyed\tCtrl+G", MIS_TEXT, MIA_DISABLED),
                     separator(), text("~Framed", MIS_TEXT, MIA_FRAMED), text("~Plain")});
    // The entries only point to their models, which belong to the fixture or to this test and
    // outlive the loop. `selected` is an item index, or -1 for none.
    struct Picture {
        const char* name;
        const MenuModel* model;
        MenuKind kind;
        int selected;
    } pictures[] = {
        {"bar", &bar, MenuKind::Bar, Columns},
        {"separators", &pull_down(Separators), MenuKind::PullDown, 9},
        {"bitmaps", &pull_down(Bitmaps), MenuKind::PullDown, 2},
        {"columns", &pull_down(Columns), MenuKind::PullDown, 5},
        {"cascades", &pull_down(Cascades), MenuKind::PullDown, 0},
        {"cascade", pull_down(Cascades).item(0).submenu.get(), MenuKind::PullDown, -1},
        {"help", &pull_down(Help), MenuKind::PullDown, -1},
        {"marks", &marks, MenuKind::PullDown, -1},
    };
    const std::filesystem::path folder = std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests/data/menu";
    const char* write = std::getenv("TAMSEL_WRITE_MENU_PICTURES");
    for (const Picture& picture : pictures) {
        // The bar gets a fixed 480 pixels so that Help's place at the right end shows; pull-downs
        // take their natural width.
        MenuLayout layout = lay_out(*picture.model, picture.kind, picture.kind == MenuKind::Bar ? 480 : 0);
        gfx::Image drawn = render(*picture.model, layout, {picture.selected}).to_image();
        std::string path = (folder / (std::string(picture.name) + ".png")).string();
        std::string error;
        // Only the first character counts, and it must be '1'. In this mode nothing is compared:
        // each picture replaces its reference and the loop goes on.
        if (write && *write == '1') {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(gfx::write_png(path, drawn, error)) << error;
            continue;
        }
        std::optional<gfx::Image> reference = gfx::read_png(path, error);
        // A reference that cannot be read ends the test here, while a differing size or look lets
        // the remaining pictures be compared.
        ASSERT_TRUE(reference) << path << ": " << error;
        // Another font version may move a few pixels; only a changed size or a picture that
        // differs widely counts as a change of look.
        if (reference->width != drawn.width || reference->height != drawn.height) {
            // Sizes must agree before the pixels are compared, as the loop below uses one index
            // for both pictures.
            ADD_FAILURE() << picture.name << ": size " << drawn.width << "x" << drawn.height << ", reference "
                          << reference->width << "x" << reference->height;
            continue;
        }
        size_t differing = 0;
        // Setting the top byte in both values takes alpha out of the comparison, so only colour
        // counts.
        for (size_t at = 0; at < drawn.pixels.size(); ++at)
            differing += (drawn.pixels[at] | 0xFF000000u) != (reference->pixels[at] | 0xFF000000u);
        // One pixel in twenty may differ: a picture of 480 by 20 has 9600 pixels, of which 480
        // may.
        EXPECT_LE(differing, drawn.pixels.size() / 20) << picture.name;
    }
}

}  // namespace
}  // namespace pm::win
