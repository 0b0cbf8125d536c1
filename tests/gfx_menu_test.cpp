// The menu's model, layout, navigation and drawing, on the two programs' menus.
//
// Layout and navigation are checked against the structure a user sees (which items share a
// column, where second parts line up, where Help sits); drawing is checked by the pixels that
// matter. Pictures of every pull-down are kept under tests/data/menu as references for the
// eye; set TAMSEL_WRITE_MENU_PICTURES=1 to write them again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "menu_draw.h"
#include "menu_model.h"

namespace pm::win {
namespace {

using gfx::Color;
using gfx::Point;
using gfx::Rect;

// ---- Fixtures: the programs' menus as item lists -------------------------------------------

MenuItemSpec text(const char* label, uint16_t style = MIS_TEXT, uint16_t attribute = 0) {
    // Every item built here has the id 200, so tests tell these items apart by index, and a search
    // for 200 stops at the first one.
    return {style, attribute, 200, label, {}, false};
}
MenuItemSpec separator() {
    // The id 0xFFFF keeps a separator out of a search for the 200 that the text items share.
    return {MIS_SEPARATOR, MIA_DISABLED, 0xFFFF, "", {}, false};
}
// The closing true marks an item that opens a submenu, whereas the other two builders pass false
// and no items. The list is taken by value, so it can be moved into the result.
MenuItemSpec submenu(const char* label, uint16_t style, uint16_t id, std::vector<MenuItemSpec> items) {
    return {style, 0, id, label, std::move(items), true};
}

std::vector<MenuItemSpec> four_texts() {
    return {text("Text"), text("Text"), text("Text"), text("Text")};
}

// The two break styles start new columns at indexes 4 and 7, which gives the columns 0-3, 4-6 and
// 7-10. Separators stand at 2 and 8, and items 9 and 10 share the mnemonic 8. Many tests below
// count on these indexes, so an item added here shifts their numbers.
std::vector<MenuItemSpec> separators_items() {
    return {text("Item ~1"), text("Item ~2"), separator(), text("Item ~3"),
            text("Item ~4", MIS_BREAK), text("Item ~5"), text("Item ~6"),
            text("Item ~7", MIS_BREAKSEPARATOR), separator(), text("Item ~81"), text("Item ~82")};
}

// First parts grow while second parts shrink, so left and right alignment give visibly different
// positions. The first four split at a tab, the last four at a backspace, and no text has a tilde,
// hence no mnemonic.
std::vector<MenuItemSpec> columns_items() {
    return {text("1 \t****"), text("22 \t***"), text("333 \t**"), text("4444 \t*"),
            text("5 \b****", MIS_BREAKSEPARATOR), text("66 \b***"), text("777 \b**"),
            text("8888 \b*")};
}

// The order must match BarItem, whose values index this list. Columns and Cascades share the
// mnemonic c for the cycling test, and Help goes without MIS_TEXT to show that its text is kept
// all the same.
std::vector<MenuItemSpec> tamsel12_bar() {
    const uint16_t opens = MIS_TEXT | MIS_SUBMENU;
    return {
        submenu("~Separators", opens, 100, separators_items()),
        submenu("~Bitmaps", opens, 100,
                {text("Text"), text("#1001", MIS_BITMAP), text("#1002", MIS_BITMAP, MIA_FRAMED),
                 text("Text")}),
        submenu("~Columns", opens, 100, columns_items()),
        submenu("~Cascades", opens, 100,
                {submenu("cascade ~1", opens, 200, four_texts()),
                 submenu("Cascade ~2", opens, 200, four_texts())}),
        submenu("~Help", MIS_SUBMENU | MIS_BUTTONSEPARATOR, 100,
                {text("~General ..."), text("~About ...")}),
    };
}

// The enum is unscoped so that its values convert to the indexes and item numbers that the menu
// functions take.
enum BarItem { Separators, Bitmaps, Columns, Cascades, Help };

// The two menu bitmaps, one hexadecimal palette index per pixel, top row first.
const std::vector<std::string> paper_rows = {
    "00000088888", "08fff008888", "0ffff0f0888", "0ffff0ff088", "0ffff0ff808",
    "0ffff000000", "0fffff88880", "0fffffffff0", "0fffffffff0", "0fffffffff0",
    "0fffffffff0", "0fffffffff0", "08fffffff80", "00000000000"};
// This picture is 13 wide and 12 high, the one above 11 wide and 14 high. Tests use these sizes as
// plain numbers, and every row must be as long as the first.
const std::vector<std::string> folder_rows = {
    "8888888000088", "8888880e8e808", "877777e8e8e80", "0666666666660",
    "0fffffffffff0", "0fefefefefef0", "0fffffffffff0", "0fefefefefef0",
    "0fffffffffff0", "0fefefefefef0", "0888888888880", "0000000000000"};

// The pictures also use the digit f, which has no case of its own and becomes white through the
// default.
Color palette(char index) {
    switch (index) {
    case '0': return gfx::rgb(0, 0, 0);
    case '6': return gfx::rgb(0x80, 0x80, 0);
    case '7': return gfx::rgb(0x80, 0x80, 0x80);
    case '8': return gfx::rgb(0xCC, 0xCC, 0xCC);
    case 'e': return gfx::rgb(0xFF, 0xFF, 0);
    default: return gfx::rgb(0xFF, 0xFF, 0xFF);
    }
}

// The width comes from the first row alone and the pixels are appended row after row. A row of
// another length would leave the pixel count out of step with width times height.
std::shared_ptr<const gfx::Image> image_of(const std::vector<std::string>& rows) {
    auto image = std::make_shared<gfx::Image>();
    image->width = int(rows[0].size());
    image->height = int(rows.size());
    for (const std::string& row : rows)
        for (char pixel : row) image->pixels.push_back(palette(pixel));
    return image;
}

// This is the callback given to resolve_bitmaps. A null pointer is its answer for an id without a
// picture.
std::shared_ptr<const gfx::Image> menu_bitmap(uint16_t id) {
    if (id == 1001) return image_of(paper_rows);
    if (id == 1002) return image_of(folder_rows);
    return nullptr;
}

class MenuTest : public ::testing::Test {
protected:
    // The font is opened once for all tests of the suite. release() gives up the unique_ptr's
    // ownership, so TearDownTestSuite has to delete the font by hand.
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
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on to
        // dereference a missing font.
        ASSERT_NE(font, nullptr);
        // The bar is a member and is built anew for each test, so its images must be supplied each
        // time. This one call on the bar also reaches the bitmap items in its submenus, and it has
        // to come before any layout, since their heights depend on the images.
        bar.resolve_bitmaps(menu_bitmap);
        metrics = menu_metrics(*font);
    }

    // The reference points into the fixture's bar and lives as long as the fixture does. Only
    // items that have a submenu may be asked for, which holds for all the BarItem values.
    const MenuModel& pull_down(BarItem which) const { return *bar.item(which).submenu; }
    // A width of 0 means the natural size. Only the bar tests pass another one, which the bar then
    // fills, wrapping into rows if it is too narrow.
    MenuLayout lay_out(const MenuModel& model, MenuKind kind = MenuKind::PullDown, int width = 0) const {
        return layout_menu(model, kind, *font, metrics, width);
    }
    gfx::Framebuffer render(const MenuModel& model, const MenuLayout& layout,
                            MenuDrawState state = {}) const {
        // The target starts out magenta, a colour that palette() does not produce, so a spot that
        // draw_menu leaves unpainted cannot pass for part of a picture. The layout must come from
        // the same model, as its boxes are matched to the items by index.
        gfx::Framebuffer target(layout.width, layout.height, gfx::rgb(0xFF, 0, 0xFF));
        gfx::Painter painter(target);
        draw_menu(painter, model, layout, *font, state);
        return target;
    }

    static inline gfx::Font* font = nullptr;
    MenuModel bar{tamsel12_bar()};
    MenuMetrics metrics;
};

// ---- Model ---------------------------------------------------------------------------------

TEST_F(MenuTest, ItemsKeepTheirTextWhateverTheStyleWordSays) {
    const MenuModel& separators = pull_down(Separators);
    EXPECT_EQ(separators.item(4).first_part, "Item ~4");  // MIS_BREAK alone
    EXPECT_EQ(separators.item(4).mnemonic, '4');
    EXPECT_EQ(separators.item(7).first_part, "Item ~7");  // MIS_BREAKSEPARATOR alone
    EXPECT_EQ(bar.item(Help).first_part, "~Help");        // no MIS_TEXT either
    // Mnemonics are stored in lower case, so the H of "~Help" is kept as h. Digits such as the 4
    // above stay as they are.
    EXPECT_EQ(bar.item(Help).mnemonic, 'h');
    EXPECT_TRUE(bar.item(Help).has_submenu());
    EXPECT_TRUE(separators.item(2).text.empty());
    EXPECT_FALSE(separators.item(2).selectable());
    // A separator never has a text, even when one is handed in.
    MenuModel odd({{MIS_SEPARATOR, 0, 1, "stray", {}, false}});
    EXPECT_TRUE(odd.item(0).text.empty());
}

TEST_F(MenuTest, TextsSplitAtTheFirstTabOrBackspace) {
    // Only the first mark splits: in "a\tb\bc" the backspace stays inside the second part. The
    // mark itself belongs to neither part, the space before it stays with the first, and a tab at
    // the very end still records its alignment beside an empty second part.
    struct Case {
        const char* text;
        const char* first;
        const char* second;
        SecondPartAlignment alignment;
    } cases[] = {
        {"1 \t****", "1 ", "****", SecondPartAlignment::LeftInColumn},
        {"5 \b****", "5 ", "****", SecondPartAlignment::RightAtEdge},
        {"a\tb\bc", "a", "b\bc", SecondPartAlignment::LeftInColumn},
        {"~Open\t", "~Open", "", SecondPartAlignment::LeftInColumn},
        {"plain", "plain", "", SecondPartAlignment::None},
    };
    for (const Case& c : cases) {
        MenuModel model({text(c.text)});
        EXPECT_EQ(model.item(0).first_part, c.first) << c.text;
        EXPECT_EQ(model.item(0).second_part, c.second) << c.text;
        EXPECT_EQ(model.item(0).second_alignment, c.alignment) << c.text;
    }
}

TEST_F(MenuTest, BitmapItemsNameTheirResourceAndReceiveTheImage) {
    const MenuModel& bitmaps = pull_down(Bitmaps);
    // This has to be a fatal check, because the next lines dereference the optional id.
    ASSERT_TRUE(bitmaps.item(1).is_bitmap());
    EXPECT_EQ(*bitmaps.item(1).bitmap_id, 1001);
    EXPECT_EQ(*bitmaps.item(2).bitmap_id, 1002);
    ASSERT_NE(bitmaps.item(2).bitmap, nullptr);
    EXPECT_EQ(bitmaps.item(2).bitmap->width, 13);
    EXPECT_FALSE(bitmaps.item(0).is_bitmap());  // "Text" carries MIS_TEXT only
    // Texts that name no bitmap leave the item a text item, shown as it stands.
    for (const char* bad : {"#", "#12a", "#70000", "1001", "#-1"}) {
        // Each text misses the form in its own way: no digits, a letter after the digits, a number
        // above the 65535 that fits a 16-bit id, no leading #, and a minus sign.
        MenuModel model({text(bad, MIS_BITMAP)});
        EXPECT_FALSE(model.item(0).is_bitmap()) << bad;
        EXPECT_EQ(model.item(0).first_part, bad);
    }
}

TEST_F(MenuTest, AttributesCanBeChangedByMask) {
    MenuModel model({text("~One"), text("~Two")});
    // The arguments are index, mask and value: bits in the mask take their state from the value,
    // the rest stay. Item 1 starts at 0 and becomes MIA_CHECKED. The second call clears that bit
    // and ignores MIA_DISABLED, which is outside its mask, so the result is 0.
    EXPECT_TRUE(model.set_attribute(1, MIA_DISABLED | MIA_CHECKED, MIA_CHECKED));
    EXPECT_EQ(model.item(1).attribute, MIA_CHECKED);
    EXPECT_TRUE(model.set_attribute(1, MIA_CHECKED, MIA_DISABLED));  // bits outside the mask stay
    EXPECT_EQ(model.item(1).attribute, 0);
    EXPECT_TRUE(model.set_attribute(0, MIA_DISABLED, MIA_DISABLED));
    EXPECT_FALSE(model.item(0).selectable());
    // The model has two items, so index 2 is one past the end; the call reports false.
    EXPECT_FALSE(model.set_attribute(2, MIA_DISABLED, MIA_DISABLED));
    // Both items have the id 200 and the first index wins. An id that no item has gives -1.
    EXPECT_EQ(model.index_of_id(200), 0);
    EXPECT_EQ(model.index_of_id(7), -1);
}

TEST_F(MenuTest, ChangedItemsKeepColumnsPartsAndMnemonicsInStep) {
    MenuModel model({text("~One"), text("~Two"), text("~Three")});
    // The new item takes index 1 and starts a column, so column 0 keeps item 0 alone and items 1
    // to 3 form column 1. insert returns the index that the item really got.
    size_t at = model.insert(1, {MIS_TEXT | MIS_BREAK, 0, 7, "~Break", {}, false});
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(model.column_count(), 2);
    EXPECT_EQ(model.column_of(3), 1) << "the items behind a new break move to the next column";
    // Here -1 stands for the end: with four items in the model the new one lands at 4, and the
    // next one at 5.
    EXPECT_EQ(model.insert(-1, text("~End")), 4u);
    EXPECT_EQ(model.insert(99, text("~Far")), 5u) << "past the end means the end";

    // A new text is split and searched for its mnemonic again, so all three derived values must
    // change together. The tilde may stand inside the word: "Ne~w" gives w.
    model.set_text(0, "Ne~w\tCtrl+N");
    EXPECT_EQ(model.item(0).mnemonic, 'w');
    EXPECT_EQ(model.item(0).first_part, "Ne~w");
    EXPECT_EQ(model.item(0).second_part, "Ctrl+N");
    model.set_style(0, MIS_SEPARATOR);
    EXPECT_TRUE(model.item(0).text.empty()) << "a separator has no text";
    EXPECT_EQ(model.item(0).mnemonic, 0);
    // Item 1 held the only break. With it gone, the column numbers have to be worked out again for
    // the items behind it too.
    model.set_style(1, MIS_TEXT);
    EXPECT_EQ(model.column_count(), 1) << "the break taken away joins the columns";
    // The style comes first, so that the text set next is read as a bitmap name. The old text
    // "~Two" names no bitmap.
    model.set_style(2, MIS_BITMAP);
    model.set_text(2, "#1002");
    EXPECT_EQ(model.item(2).bitmap_id, std::optional<uint16_t>(1002));

    // remove hands the item back, so the caller can still read its id. Five of the six items are
    // left, and none of them answers to b.
    MenuItem gone = model.remove(1);
    EXPECT_EQ(gone.id, 7);
    EXPECT_EQ(model.size(), 5u);
    EXPECT_EQ(press_mnemonic(model, -1, 'b').action, MenuAction::None) << "its mnemonic went with it";
}

TEST_F(MenuTest, IdsAreFoundOnTheLevelFirstThenDepthFirstInSubmenus) {
    // The id 9 occurs twice, both times below the bar, and 5 occurs once in a submenu and once on
    // the bar, so the order of the search decides which one is found. This local bar hides the
    // fixture's.
    MenuModel bar({submenu("~A", MIS_TEXT | MIS_SUBMENU, 1,
                           {submenu("~Deep", MIS_TEXT | MIS_SUBMENU, 2, {{MIS_TEXT, 0, 9, "Nine", {}, false}}),
                            {MIS_TEXT, 0, 5, "Five", {}, false}}),
                   submenu("~B", MIS_TEXT | MIS_SUBMENU, 3, {{MIS_TEXT, MIA_DISABLED, 9, "Other nine", {}, false}}),
                   {MIS_TEXT, 0, 5, "Five on the bar", {}, false}});
    // The ids on the bar itself are 1, 3 and 5, so a search that stays on this level finds no 9.
    EXPECT_FALSE(find_id(bar, 9, SubmenuSearch::ThisLevel));
    MenuItemPlace five = find_id(bar, 5, SubmenuSearch::Descend);
    ASSERT_TRUE(five);
    EXPECT_EQ(five.model, &bar) << "this level before any submenu";
    EXPECT_EQ(five.index, 2);
    // The path has one place per level, from the bar down to the item found: A at 0, Deep at 0,
    // Nine at 0. Size is checked with a fatal assertion because the entries are indexed next.
    std::vector<MenuItemPlace> path = path_to_id(bar, 9, SubmenuSearch::Descend);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].index, 0);
    EXPECT_EQ(path[1].index, 0);
    EXPECT_EQ(path[2].item().text, "Nine") << "depth first: A's cascade before B";
    int levels = 0;
    for_each_level(bar, [&levels](const MenuModel&) { ++levels; });
    // The four levels are the bar, A's pull-down, Deep's cascade and B's pull-down.
    EXPECT_EQ(levels, 4);
}

// ---- Layout --------------------------------------------------------------------------------

TEST_F(MenuTest, SeparatorsPullDownHasThreeColumnsWithOneLine) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    const std::vector<std::vector<int>> columns = {{0, 1, 2, 3}, {4, 5, 6}, {7, 8, 9, 10}};
    int previous_right = 0;
    for (size_t column = 0; column < columns.size(); ++column) {
        // The first item of each column gives the x and width that the others in the column must
        // share, so the whole width of a column answers to the mouse even beside a short text.
        const Rect& top = layout.items[size_t(columns[column][0])].rect;
        EXPECT_GE(top.x, previous_right) << "column " << column;
        EXPECT_EQ(top.y, metrics.border);
        int y = top.y;
        for (int index : columns[column]) {
            const Rect& rect = layout.items[size_t(index)].rect;
            // In a pull-down the band is the column number, while in a bar it is the row number.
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
    EXPECT_GE(layout.lines[0].x, layout.items[4].rect.right());
    // A line is two pixels wide, at x and x + 1, so its second pixel too must lie left of the next
    // column.
    EXPECT_LT(layout.lines[0].x + 1, layout.items[7].rect.x);
    // The third column is the last one, so the menu ends one border past its right edge. Its
    // lowest item likewise sets the height.
    EXPECT_EQ(layout.width, layout.items[7].rect.right() + metrics.border);
    EXPECT_EQ(layout.height, layout.items[10].rect.bottom() + metrics.border);
}

TEST_F(MenuTest, ColumnsPullDownAlignsSecondPartsByTheirMark) {
    const MenuModel& model = pull_down(Columns);
    MenuLayout layout = lay_out(model);
    // Tab: second parts start at one x, clear of the widest first part.
    int tab_x = layout.items[0].second_part_x;
    // "4444 " is the longest first part of the tab column. Its trailing space counts, since the
    // split leaves it in the first part.
    int widest_first = gfx::measure_mnemonic_text(*font, "4444 ");
    for (int index : {0, 1, 2, 3}) {
        EXPECT_EQ(layout.items[size_t(index)].second_part_x, tab_x) << "item " << index;
        EXPECT_EQ(layout.items[size_t(index)].band, 0);
    }
    EXPECT_GE(tab_x, layout.items[0].content_x + widest_first + metrics.part_gap);
    // 0x08: second parts end at one x, inside their column.
    int end_x = -1;
    for (int index : {4, 5, 6, 7}) {
        const MenuItemBox& box = layout.items[size_t(index)];
        const MenuItem& item = model.item(size_t(index));
        // The box stores where a second part starts, so its end is that x plus the measured width.
        // The first item sets end_x, which begins at -1 as not yet known, and the other three must
        // agree with it.
        int end = box.second_part_x + gfx::measure_mnemonic_text(*font, item.second_part);
        if (end_x < 0) end_x = end;
        EXPECT_EQ(end, end_x) << "item " << index;
        EXPECT_EQ(box.band, 1);
        EXPECT_GE(box.second_part_x,
                  box.content_x + gfx::measure_mnemonic_text(*font, item.first_part) + metrics.part_gap);
    }
    EXPECT_LT(end_x, layout.items[4].rect.right());
    // "****" and "*" differ in width, so texts that end together must start apart.
    EXPECT_NE(layout.items[4].second_part_x, layout.items[7].second_part_x);  // not left-aligned
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GE(layout.lines[0].x, layout.items[0].rect.right());
}

TEST_F(MenuTest, HelpSitsAtTheRightEndOfTheBarBehindALine) {
    // Both widths hold all the items in a single row, so Help has to move to the right end rather
    // than follow directly on Cascades.
    for (int width : {640, 400}) {
        MenuLayout layout = lay_out(bar, MenuKind::Bar, width);
        EXPECT_EQ(layout.width, width);
        // A bar has no border of its own: Help ends exactly at the full width and Separators
        // starts at 0.
        EXPECT_EQ(layout.items[Help].rect.right(), width);
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_GE(layout.lines[0].x, layout.items[Cascades].rect.right());
        EXPECT_LT(layout.lines[0].x + 1, layout.items[Help].rect.x);
        EXPECT_EQ(layout.items[Separators].rect.x, 0);
        for (int index = Bitmaps; index <= Cascades; ++index)  // one row, left to right
            EXPECT_EQ(layout.items[size_t(index)].rect.x, layout.items[size_t(index - 1)].rect.right());
        EXPECT_EQ(layout.height, layout.items[Help].rect.height);
    }
    // Without a width to fill, the bar is as wide as its items and Help follows the line.
    MenuLayout natural = lay_out(bar, MenuKind::Bar);
    EXPECT_EQ(natural.items[Help].rect.right(), natural.width);
    // With whole numbers, being less than x + 1 means at most x. Help therefore starts no closer
    // to Cascades than half the separator's width.
    EXPECT_LT(natural.items[Cascades].rect.right() + metrics.column_separator_width / 2,
              natural.items[Help].rect.x + 1);
}

TEST_F(MenuTest, NarrowBarWrapsIntoRows) {
    MenuLayout natural = lay_out(bar, MenuKind::Bar);
    // The width ends 4 pixels past Bitmaps, too little for Columns, which must open the second
    // row. Taking it from the natural layout keeps the test independent of the font's widths.
    int width = natural.items[Bitmaps].rect.right() + 4;  // room for two items a row
    MenuLayout layout = lay_out(bar, MenuKind::Bar, width);
    EXPECT_EQ(layout.items[Separators].band, 0);
    EXPECT_EQ(layout.items[Bitmaps].band, 0);
    EXPECT_EQ(layout.items[Columns].band, 1);
    EXPECT_EQ(layout.items[Columns].rect.x, 0);
    EXPECT_EQ(layout.items[Columns].rect.y, layout.items[Separators].rect.bottom());
    for (const MenuItemBox& box : layout.items) EXPECT_LE(box.rect.right(), width);
    // Help is pushed to the right end in a wrapped bar too, and as the last item its bottom edge
    // gives the height of the bar.
    EXPECT_EQ(layout.items[Help].rect.right(), width);
    EXPECT_EQ(layout.height, layout.items[Help].rect.bottom());
    EXPECT_GT(layout.height, natural.height);
}

TEST_F(MenuTest, BitmapItemsAreAsBigAsTheirBitmapAndFramedOnesBigger) {
    MenuLayout layout = lay_out(pull_down(Bitmaps));
    // The paper is 14 pixels high and has padding above and below. The framed folder is 12 high
    // and adds, on each side, the frame and one more pixel.
    EXPECT_EQ(layout.items[1].rect.height, 14 + 2 * metrics.item_padding_y);
    EXPECT_EQ(layout.items[2].rect.height, 12 + 2 * (metrics.item_padding_y + metrics.frame + 1));
    // A bitmap the window code could not supply keeps a box, so the item stays usable.
    MenuModel missing({text("#4711", MIS_BITMAP)});
    EXPECT_GT(lay_out(missing).items[0].rect.height, 0);
}

TEST_F(MenuTest, HitTestFindsTheItemUnderThePoint) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    for (size_t index = 0; index < model.size(); ++index) {
        const Rect& rect = layout.items[index].rect;
        // The right and bottom edges are exclusive, so the last pixel that belongs to an item is
        // one less than each. Testing both corners catches a hit area that is off by one.
        EXPECT_EQ(hit_test(layout, {rect.x, rect.y}), int(index));
        EXPECT_EQ(hit_test(layout, {rect.right() - 1, rect.bottom() - 1}), int(index));
    }
    EXPECT_EQ(hit_test(layout, {0, 0}), -1);  // the border
    // The line between the second and third column belongs to no item, so a click on it selects
    // nothing.
    EXPECT_EQ(hit_test(layout, {layout.lines[0].x, layout.height / 2}), -1);
    EXPECT_EQ(hit_test(layout, {-5, 10}), -1);
    // Pixels run from 0 to width - 1, so x equal to the width is already outside.
    EXPECT_EQ(hit_test(layout, {layout.width, 10}), -1);
}

TEST_F(MenuTest, SubmenusOpenUnderTheBarAndBesideTheirItem) {
    MenuLayout strip = lay_out(bar, MenuKind::Bar, 480);
    const Rect& columns = strip.items[Columns].rect;
    // The call gets no menu kind: the layout alone decides whether a submenu opens below its item,
    // as from a bar, or beside it, as from a pull-down.
    Point below = submenu_position(strip, Columns);
    EXPECT_EQ(below.x, columns.x);
    EXPECT_EQ(below.y, columns.bottom());
    MenuLayout cascades = lay_out(pull_down(Cascades));
    const Rect& second = cascades.items[1].rect;
    Point corner = submenu_position(cascades, 1);
    EXPECT_GE(corner.x, second.right());
    // The cascade has a border above its first item, so its corner must sit that much higher for
    // the two items to line up.
    EXPECT_EQ(corner.y + metrics.border, second.y);  // the cascade's first item level with it
    EXPECT_EQ(submenu_position(cascades, 7).x, 0);  // no such item
}

TEST_F(MenuTest, EmptyMenusLayOutAndDrawWithoutItems) {
    MenuModel empty;
    MenuLayout pull = lay_out(empty);
    // Without items nothing but the left and right borders is left of the width.
    EXPECT_EQ(pull.width, 2 * metrics.border);
    EXPECT_EQ(hit_test(pull, {1, 1}), -1);
    // The picture is not looked at; the call is here to show that drawing copes with a model that
    // has no items.
    render(empty, pull);
    MenuLayout strip = lay_out(empty, MenuKind::Bar, 300);
    EXPECT_EQ(strip.width, 300);
    EXPECT_GT(strip.height, 0);
    render(empty, strip);
}

// ---- Navigation ----------------------------------------------------------------------------

struct Step {
    // A current item of -1 means that nothing is selected yet.
    int current;
    MenuKey key;
    MenuMove expected;
};

void expect_steps(const MenuModel& model, MenuKind kind, const std::vector<Step>& steps) {
    // The names are indexed by the value of the key, so their order has to follow the enumerators
    // of MenuKey.
    const char* names[] = {"Up", "Down", "Left", "Right"};
    for (const Step& step : steps) {
        // navigate gets the current item passed in with each step, so no step depends on the one
        // before and the rows of a table can stand in any order.
        MenuMove move = navigate(model, kind, step.current, step.key);
        EXPECT_EQ(move.action, step.expected.action)
            << "from " << step.current << " key " << names[int(step.key)];
        EXPECT_EQ(move.item, step.expected.item)
            << "from " << step.current << " key " << names[int(step.key)];
    }
}

constexpr MenuMove select_item(int item) { return {MenuAction::Select, item}; }

TEST_F(MenuTest, PullDownKeysSkipSeparatorsAndFollowColumns) {
    // Left and Right keep the position within the column: item 1 is at position 1, and in the
    // column starting at 4 that is item 5. From 5 the same position leads to 8, a separator, with
    // 7 and 9 equally near; the lower one, 9, is taken. At the outer columns the action tells the
    // caller to leave, with the item unchanged.
    expect_steps(pull_down(Separators), MenuKind::PullDown, {
        {1, MenuKey::Down, select_item(3)},   // over the separator
        {3, MenuKey::Down, select_item(4)},   // into the next column
        {7, MenuKey::Down, select_item(9)},
        {10, MenuKey::Down, select_item(0)},  // wraps
        {0, MenuKey::Up, select_item(10)},
        {9, MenuKey::Up, select_item(7)},
        {-1, MenuKey::Down, select_item(0)},
        {-1, MenuKey::Up, select_item(10)},
        {1, MenuKey::Right, select_item(5)},  // same position in the next column
        {3, MenuKey::Right, select_item(6)},  // that column is shorter: its last item
        {5, MenuKey::Right, select_item(9)},  // a separator there: the nearest item, below
        {9, MenuKey::Left, select_item(6)},
        {4, MenuKey::Left, select_item(0)},
        {9, MenuKey::Right, {MenuAction::LeaveForward, 9}},
        {0, MenuKey::Left, {MenuAction::LeaveBackward, 0}},
    });
}

TEST_F(MenuTest, PullDownKeysSkipDisabledItems) {
    MenuModel model({text("~A"), text("~B", MIS_TEXT, MIA_DISABLED), text("~C"),
                     text("~D", MIS_BREAK), text("~E", MIS_TEXT, MIA_DISABLED)});
    // The columns are 0-2 and 3-4. Down from 3 passes the disabled 4 and wraps to 0. Right from 2
    // finds no third position, and since 4 is disabled it ends on 3.
    expect_steps(model, MenuKind::PullDown, {
        {0, MenuKey::Down, select_item(2)},
        {3, MenuKey::Down, select_item(0)},
        {2, MenuKey::Up, select_item(0)},
        {0, MenuKey::Right, select_item(3)},
        {2, MenuKey::Right, select_item(3)},  // position 2 does not exist; nearest selectable
    });
    MenuModel nothing({separator(), text("~X", MIS_TEXT, MIA_DISABLED)});
    // With no selectable item the search has to stop after a full round and return an empty move.
    expect_steps(nothing, MenuKind::PullDown, {
        {-1, MenuKey::Down, {}},
        {-1, MenuKey::Up, {}},
    });
}

TEST_F(MenuTest, CascadeItemsOpenOnRightAndCascadesCloseOnLeft) {
    const MenuModel& cascades = pull_down(Cascades);
    // These items stand in a single column, so Right has no neighbouring column to go to and opens
    // the cascade instead.
    expect_steps(cascades, MenuKind::PullDown, {
        {0, MenuKey::Right, {MenuAction::OpenSubmenu, 0}},
        {1, MenuKey::Right, {MenuAction::OpenSubmenu, 1}},
        {0, MenuKey::Down, select_item(1)},
    });
    // Inside the cascade neither key finds another column or submenu. The move only reports the
    // direction; closing the level is left to the caller.
    expect_steps(*cascades.item(0).submenu, MenuKind::PullDown, {
        {2, MenuKey::Left, {MenuAction::LeaveBackward, 2}},
        {2, MenuKey::Right, {MenuAction::LeaveForward, 2}},
    });
    // A column to go to comes first; the cascade opens only from the last column.
    MenuModel mixed({submenu("~Deep", MIS_TEXT | MIS_SUBMENU, 1, four_texts()), text("~Next", MIS_BREAK)});
    // Item 0 has a submenu but also a column to its right, so Right moves to item 1 and leaves the
    // submenu closed.
    expect_steps(mixed, MenuKind::PullDown, {
        {0, MenuKey::Right, select_item(1)},
        {1, MenuKey::Right, {MenuAction::LeaveForward, 1}},
    });
}

TEST_F(MenuTest, BarKeysWrapAndOpenPullDowns) {
    // On a bar, Left and Right go round the items while Up and Down both open the pull-down of the
    // current one. With nothing selected there is none to open, so Down does nothing.
    expect_steps(bar, MenuKind::Bar, {
        {Separators, MenuKey::Right, select_item(Bitmaps)},
        {Help, MenuKey::Right, select_item(Separators)},
        {Separators, MenuKey::Left, select_item(Help)},
        {-1, MenuKey::Right, select_item(Separators)},
        {Columns, MenuKey::Down, {MenuAction::OpenSubmenu, Columns}},
        {Help, MenuKey::Up, {MenuAction::OpenSubmenu, Help}},
        {-1, MenuKey::Down, {}},
    });
    MenuModel partly({text("~File"), text("~Edit", MIS_TEXT, MIA_DISABLED), text("~View")});
    expect_steps(partly, MenuKind::Bar, {
        {0, MenuKey::Right, select_item(2)},
        {2, MenuKey::Left, select_item(0)},
        {0, MenuKey::Down, {}},  // a command item opens nothing
    });
}

TEST_F(MenuTest, SharedMnemonicsCycleAndUniqueOnesChoose) {
    const MenuModel& separators = pull_down(Separators);
    // A key with a single match chooses the item at once. With several matches it only selects the
    // next one after the current item, going round: 8 leads from 9 to 10 and back to 9. Upper and
    // lower case count as the same key.
    struct Press {
        const MenuModel* model;
        int current;
        char key;
        MenuMove expected;
    } presses[] = {
        {&separators, -1, '8', select_item(9)},
        {&separators, 9, '8', select_item(10)},
        {&separators, 10, '8', select_item(9)},  // round again; neither is chosen
        {&separators, 0, '5', {MenuAction::Choose, 5}},
        {&bar, -1, 'c', select_item(Columns)},
        {&bar, Columns, 'c', select_item(Cascades)},
        {&bar, Cascades, 'C', select_item(Columns)},
        {&bar, Columns, 's', {MenuAction::Choose, Separators}},
        {&bar, -1, 'H', {MenuAction::Choose, Help}},
        {&bar, -1, 'x', {}},
        {&pull_down(Columns), -1, '1', {}},  // those texts have no mnemonic
    };
    for (const Press& press : presses) {
        // Each press starts from the current item in its row, so the cycling is spelled out by the
        // table and not kept anywhere between calls.
        MenuMove move = press_mnemonic(*press.model, press.current, press.key);
        EXPECT_EQ(move, press.expected) << "'" << press.key << "' from " << press.current;
    }
    EXPECT_EQ(mnemonic_matches(bar, 'c'), (std::vector<int>{Columns, Cascades}));
    // Disabled items are not reachable by their mnemonic.
    MenuModel model({text("~Alpha", MIS_TEXT, MIA_DISABLED), text("~Beta"), text("~alpha")});
    // The disabled Alpha does not count as a match, which leaves the last item as the only one for
    // a. It is therefore chosen at once, not merely selected.
    EXPECT_EQ(press_mnemonic(model, -1, 'a'), (MenuMove{MenuAction::Choose, 2}));
}

// ---- Drawing -------------------------------------------------------------------------------

bool row_has(const gfx::Framebuffer& target, int y, int from_x, int to_x, Color color) {
    // to_x is not included, so callers can pass right() as it is. A range without pixels counts as
    // having the colour.
    for (int x = from_x; x < to_x; ++x)
        if (target.at(x, y) != color) return false;
    return true;
}

// Colours must match exactly, so blended pixels at the edges of letters do not count. That is why
// the tests ask for more than a small number of text pixels and not for an exact total.
int count_in(const gfx::Framebuffer& target, const Rect& area, Color color) {
    int count = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) count += target.at(x, y) == color;
    return count;
}

TEST_F(MenuTest, PullDownShowsEtchedLinesAndARaisedBorder) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout);
    for (int index : {2, 8}) {  // the two separator items: shade above light, most of the width
        const Rect& rect = layout.items[size_t(index)].rect;
        // The two rows of the etched line straddle the middle of the item: at a height of 8 the
        // shade is in row 3 and the light in row 4. Three pixels at either end are left out of the
        // check.
        int y = rect.y + rect.height / 2 - 1;
        EXPECT_TRUE(row_has(target, y, rect.x + 3, rect.right() - 3, menu_colors::shadow)) << index;
        EXPECT_TRUE(row_has(target, y + 1, rect.x + 3, rect.right() - 3, menu_colors::light)) << index;
    }
    const MenuLine& line = layout.lines[0];
    for (int y = line.top; y < line.top + line.height; ++y) {
        ASSERT_EQ(target.at(line.x, y), menu_colors::shadow) << y;
        ASSERT_EQ(target.at(line.x + 1, y), menu_colors::light) << y;
    }
    // MIS_BREAK draws no line: the gap between the first two columns is plain face.
    int gap = layout.items[0].rect.right();
    // The area starts below the top border and is 4 rows shorter than the menu, so that the shade
    // of the border itself is not counted.
    EXPECT_EQ(count_in(target, {gap, metrics.border, layout.items[4].rect.x - gap, layout.height - 4},
                       menu_colors::shadow), 0);
    EXPECT_EQ(target.at(1, 1), menu_colors::light);
    // The bottom right corner has the dark outer edge, and one pixel further in the right side
    // shows the shade, which together make the border look raised.
    EXPECT_EQ(target.at(layout.width - 1, layout.height - 1), menu_colors::dark_edge);
    EXPECT_EQ(target.at(layout.width - 2, layout.height / 2), menu_colors::shadow);
}

TEST_F(MenuTest, MnemonicIsUnderlinedUnderItsLetterOnly) {
    const MenuModel& model = pull_down(Separators);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer shown = render(model, layout);
    // The two pictures differ only in whether mnemonics are shown, so every pixel that differs
    // must be part of the underline.
    gfx::Framebuffer hidden = render(model, layout, {-1, MnemonicDisplay::Hidden});
    const MenuItemBox& box = layout.items[9];  // "Item ~81": the 8 only
    // The letter starts where "Item " ends. The tilde takes no room, so it is left out of the
    // measured text.
    int letter_x = box.content_x + font->measure("Item ");
    int letter_width = font->measure("8");
    // These start values let the first differing pixel set both. If no pixel differs they stay
    // unequal, and the one-line check below fails as well.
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
    EXPECT_GE(differing, letter_width - 1);
    EXPECT_EQ(top, bottom);  // one line
    // The text is centred in its row, and the ascent leads from its top to the baseline. The
    // underline may lie on the baseline or below it, but not cut through the letter.
    int baseline = box.rect.y + (box.rect.height - font->height()) / 2 + font->ascent();
    EXPECT_GT(top, baseline - 1);
    // The tilde itself is not drawn: the text is as wide as "Item 81".
    int rightmost = 0;
    for (int y = box.rect.y; y < box.rect.bottom(); ++y)
        for (int x = box.rect.x; x < box.rect.right(); ++x)
            if (shown.at(x, y) == menu_colors::text) rightmost = std::max(rightmost, x);
    // A tilde that was drawn would push the last digit to the right and past this limit.
    EXPECT_LE(rightmost, box.content_x + font->measure("Item 81"));
}

TEST_F(MenuTest, FramedBitmapItemHasAFrameAndBothBitmapsShow) {
    const MenuModel& model = pull_down(Bitmaps);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout);
    const Rect& framed = layout.items[2].rect;
    EXPECT_TRUE(row_has(target, framed.y, framed.x, framed.right(), menu_colors::frame));
    EXPECT_TRUE(row_has(target, framed.bottom() - 1, framed.x, framed.right(), menu_colors::frame));
    for (int y = framed.y; y < framed.bottom(); ++y) {
        EXPECT_EQ(target.at(framed.x, y), menu_colors::frame);
        EXPECT_EQ(target.at(framed.right() - 1, y), menu_colors::frame);
    }
    const Rect& plain = layout.items[1].rect;
    // The plain bitmap has no MIA_FRAMED, so not a single pixel of the frame colour may appear in
    // its top row.
    EXPECT_EQ(count_in(target, {plain.x, plain.y, plain.width, 1}, menu_colors::frame), 0);
    // Each bitmap is drawn whole at its item's content position, centred in height.
    for (auto [index, rows] : {std::pair{1, &paper_rows}, std::pair{2, &folder_rows}}) {
        const MenuItemBox& box = layout.items[size_t(index)];
        auto image = image_of(*rows);
        // The division rounds down just as the drawing must, or the crop would sit one row off and
        // the pixel comparison would fail.
        int top = box.rect.y + (box.rect.height - image->height) / 2;
        gfx::Image drawn = target.crop({box.content_x, top, image->width, image->height});
        EXPECT_EQ(drawn.pixels, image->pixels) << "item " << index;
    }
}

TEST_F(MenuTest, SelectionIsShownInvertedAndMarksFollowTheAttributes) {
    const MenuModel& cascades = pull_down(Cascades);
    MenuLayout layout = lay_out(cascades);
    gfx::Framebuffer plain = render(cascades, layout);
    // The 1 is the index of the selected item. The other drawing options keep their defaults.
    gfx::Framebuffer chosen = render(cascades, layout, {1});
    const Rect& second = layout.items[1].rect;
    // One pixel in from the corner lies clear of the text and the arrow, so it shows the plain
    // background of the item.
    EXPECT_EQ(chosen.at(second.x + 1, second.y + 1), menu_colors::highlight);
    EXPECT_GT(count_in(chosen, second, menu_colors::highlight_text), 10);
    EXPECT_EQ(count_in(chosen, second, menu_colors::text), 0);
    EXPECT_EQ(chosen.at(layout.items[0].rect.x + 1, layout.items[0].rect.y + 1), menu_colors::face);
    // Both cascade items carry an arrow in the right margin; the selected one in white.
    for (const gfx::Framebuffer* target : {&plain, &chosen}) {
        // The first item is not selected in either picture, so its arrow stays in the normal text
        // colour in both.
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
    // The mark is looked for in the first check_width pixels of the item. The unchecked item 1 has
    // to leave that space empty, which shows that it is reserved and not filled with text.
    auto check_area = [&](int index) {
        const Rect& rect = small.items[size_t(index)].rect;
        return Rect{rect.x, rect.y, metrics.check_width, rect.height};
    };
    EXPECT_GT(count_in(target, check_area(0), menu_colors::text), 6);
    EXPECT_EQ(count_in(target, check_area(1), menu_colors::text), 0);
    const Rect& greyed = small.items[2].rect;
    EXPECT_EQ(count_in(target, greyed, menu_colors::text), 0);
    EXPECT_GT(count_in(target, greyed, menu_colors::disabled_text), 10);
    // The inset leaves out the outer two pixels of the item, so light along its edge cannot pass
    // for the white of the engraved text.
    EXPECT_GT(count_in(target, greyed.inset(2), menu_colors::light), 10);
    EXPECT_EQ(target.at(small.items[3].rect.x + 1, small.items[3].rect.y + 1), menu_colors::highlight);
}

TEST_F(MenuTest, HighlightedBitmapIsInverted) {
    const MenuModel& model = pull_down(Bitmaps);
    MenuLayout layout = lay_out(model);
    gfx::Framebuffer target = render(model, layout, {1});
    const MenuItemBox& box = layout.items[1];
    auto image = image_of(paper_rows);
    int top = box.rect.y + (box.rect.height - image->height) / 2;
    // The first pixel of the paper is black and turns white. Row 3 is "0ffff0ff088", whose pixel
    // at x = 2 is white and turns black.
    EXPECT_EQ(target.at(box.content_x, top), gfx::rgb(0xFF, 0xFF, 0xFF));       // black corner
    EXPECT_EQ(target.at(box.content_x + 2, top + 3), gfx::rgb(0, 0, 0));        // white sheet
}

// ---- Reference pictures ---------------------------------------------------------------------

TEST_F(MenuTest, PicturesMatchTheReferencesLoosely) {
    // This menu gathers the marks that the fixture's menus lack, namely a checked item and a
    // greyed one with a second part.
    MenuModel marks({text("~Checked", MIS_TEXT, MIA_CHECKED), text("~Greyed\tCtrl+G", MIS_TEXT, MIA_DISABLED),
                     separator(), text("~Framed", MIS_TEXT, MIA_FRAMED), text("~Plain")});
    struct Picture {
        const char* name;
        const MenuModel* model;
        MenuKind kind;
        // Index of the item drawn as selected, or -1 for none.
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
        // The bar needs a width to show Help at its right end, so it gets 480. Pull-downs take
        // their natural size.
        MenuLayout layout = lay_out(*picture.model, picture.kind, picture.kind == MenuKind::Bar ? 480 : 0);
        gfx::Image drawn = render(*picture.model, layout, {picture.selected}).to_image();
        std::string path = (folder / (std::string(picture.name) + ".png")).string();
        std::string error;
        // Only a value that starts with 1 writes the pictures; any other value, or none, compares
        // them. In writing mode the loop skips the comparison, so such a run says nothing about a
        // changed look.
        if (write && *write == '1') {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(gfx::write_png(path, drawn, error)) << error;
            continue;
        }
        std::optional<gfx::Image> reference = gfx::read_png(path, error);
        // A picture without a readable reference ends the test here, so the pictures after it are
        // not compared in that run.
        ASSERT_TRUE(reference) << path << ": " << error;
        // Another font version may move a few pixels; only a changed size or a picture that
        // differs widely counts as a change of look.
        if (reference->width != drawn.width || reference->height != drawn.height) {
            ADD_FAILURE() << picture.name << ": size " << drawn.width << "x" << drawn.height
                          << ", reference " << reference->width << "x" << reference->height;
            // The comparison below walks both pixel lists with one index, so pictures of different
            // sizes must not reach it.
            continue;
        }
        // The alpha byte is set to opaque on both sides, so that only red, green and blue decide
        // whether a pixel differs.
        size_t differing = 0;
        for (size_t at = 0; at < drawn.pixels.size(); ++at)
            differing += (drawn.pixels[at] | 0xFF000000u) != (reference->pixels[at] | 0xFF000000u);
        // One pixel in twenty may differ: a picture of 200 by 100 has 20,000 pixels and passes
        // with up to 1,000 of them changed.
        EXPECT_LE(differing, drawn.pixels.size() / 20) << picture.name;
    }
}

}  // namespace
}  // namespace pm::win
