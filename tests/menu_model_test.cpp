// The menu's model without windows, on TAMSEL12's menus: items and their texts,
// bitmaps and attributes, finding items by ID, and the keyboard: arrows that follow columns and
// skip what cannot be chosen, and mnemonics.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "menu_items.h"
#include "menu_model.h"

namespace pm::win {
namespace {

using namespace menu_items;

// TAMSEL12's bar, its bitmaps supplied as the window code supplies them.
class MenuModelTest : public ::testing::Test {
protected:
    // Runs before each test on a new `bar`, so a test may rely on the images being there and
    // cannot pass its changes on.
    void SetUp() override { bar.resolve_bitmaps(menu_bitmap); }
    // Follows the submenu without checking it, so it may only be called for bar items that have
    // one.
    const MenuModel& pull_down(BarItem which) const { return *bar.item(which).submenu; }

    MenuModel bar{tamsel12_bar()};
};

// ---- Model ---------------------------------------------------------------------------------

TEST_F(MenuModelTest, ItemsKeepTheirTextWhateverTheStyleWordSays) {
    // Items 4 and 7 carry a break style without MIS_TEXT. Their texts must survive all the same,
    // or columns would begin with a blank line.
    const MenuModel& separators = pull_down(Separators);
    EXPECT_EQ(separators.item(4).first_part, "Item ~4");  // MIS_BREAK alone
    EXPECT_EQ(separators.item(4).mnemonic, '4');
    EXPECT_EQ(separators.item(7).first_part, "Item ~7");  // MIS_BREAKSEPARATOR alone
    EXPECT_EQ(bar.item(Help).first_part, "~Help");        // no MIS_TEXT either
    // The mnemonic is stored in lower case although the text has a capital H, which lets key
    // presses be compared without regard to case.
    EXPECT_EQ(bar.item(Help).mnemonic, 'h');
    EXPECT_TRUE(bar.item(Help).has_submenu());
    EXPECT_TRUE(separators.item(2).text.empty());
    EXPECT_FALSE(separators.item(2).selectable());
    // A separator never has a text, even when one is handed in.
    MenuModel odd({{MIS_SEPARATOR, 0, 1, "stray", {}, false}});
    EXPECT_TRUE(odd.item(0).text.empty());
}

TEST_F(MenuModelTest, TextsSplitAtTheFirstTabOrBackspace) {
    // Whichever of the two characters comes first splits the text and sets the alignment; a later
    // one stays in the second part. An empty second part still keeps its alignment, as "~Open"
    // with a bare tab shows.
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

TEST_F(MenuModelTest, BitmapItemsNameTheirResourceAndReceiveTheImage) {
    const MenuModel& bitmaps = pull_down(Bitmaps);
    ASSERT_TRUE(bitmaps.item(1).is_bitmap());
    // The id is read from the item's text, a # followed by a decimal number.
    EXPECT_EQ(*bitmaps.item(1).bitmap_id, 1001);
    EXPECT_EQ(*bitmaps.item(2).bitmap_id, 1002);
    // An ASSERT, because the next line follows the pointer.
    ASSERT_NE(bitmaps.item(2).bitmap, nullptr);
    EXPECT_EQ(bitmaps.item(2).bitmap->width, 13);
    EXPECT_FALSE(bitmaps.item(0).is_bitmap());  // "Text" carries MIS_TEXT only
    // Texts that name no bitmap leave the item a text item, shown as it stands.
    for (const char* bad : {"#", "#12a", "#70000", "1001", "#-1"}) {
        // In order: no digits, a letter after the digits, a number too large for 16 bits, no
        // leading #, and a minus sign.
        MenuModel model({text(bad, MIS_BITMAP)});
        EXPECT_FALSE(model.item(0).is_bitmap()) << bad;
        EXPECT_EQ(model.item(0).first_part, bad);
    }
}

TEST_F(MenuModelTest, AttributesCanBeChangedByMask) {
    MenuModel model({text("~One"), text("~Two")});
    // Bits inside the mask take the new value and the others stay. Starting from 0, both bits are
    // named but only MIA_CHECKED is set.
    EXPECT_TRUE(model.set_attribute(1, MIA_DISABLED | MIA_CHECKED, MIA_CHECKED));
    EXPECT_EQ(model.item(1).attribute, MIA_CHECKED);
    // The mask names only MIA_CHECKED and the value does not contain it, so it is cleared.
    // MIA_DISABLED lies outside the mask and is not set.
    EXPECT_TRUE(model.set_attribute(1, MIA_CHECKED, MIA_DISABLED));  // bits outside the mask stay
    EXPECT_EQ(model.item(1).attribute, 0);
    EXPECT_TRUE(model.set_attribute(0, MIA_DISABLED, MIA_DISABLED));
    EXPECT_FALSE(model.item(0).selectable());
    // There are two items, so index 2 is past the end. The call reports failure instead of
    // changing anything.
    EXPECT_FALSE(model.set_attribute(2, MIA_DISABLED, MIA_DISABLED));
    EXPECT_EQ(model.index_of_id(200), 0);
    EXPECT_EQ(model.index_of_id(7), -1);
}

TEST_F(MenuModelTest, ChangedItemsKeepColumnsPartsAndMnemonicsInStep) {
    MenuModel model({text("~One"), text("~Two"), text("~Three")});
    // The break puts One in column 0, and Break, Two and Three in column 1.
    size_t at = model.insert(1, {MIS_TEXT | MIS_BREAK, 0, 7, "~Break", {}, false});
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(model.column_count(), 2);
    EXPECT_EQ(model.column_of(3), 1) << "the items behind a new break move to the next column";
    // A negative position appends. Four items are there already, so the new one gets index 4.
    EXPECT_EQ(model.insert(-1, text("~End")), 4u);
    EXPECT_EQ(model.insert(99, text("~Far")), 5u) << "past the end means the end";

    // Setting the text works out both parts and the mnemonic again, so none of them can stay
    // behind from "~One".
    model.set_text(0, "Ne~w\tCtrl+N");
    EXPECT_EQ(model.item(0).mnemonic, 'w');
    EXPECT_EQ(model.item(0).first_part, "Ne~w");
    EXPECT_EQ(model.item(0).second_part, "Ctrl+N");
    // Turning the item into a separator drops its text and mnemonic at once, not merely when it is
    // drawn.
    model.set_style(0, MIS_SEPARATOR);
    EXPECT_TRUE(model.item(0).text.empty()) << "a separator has no text";
    EXPECT_EQ(model.item(0).mnemonic, 0);
    model.set_style(1, MIS_TEXT);
    EXPECT_EQ(model.column_count(), 1) << "the break taken away joins the columns";
    // Under the new style "~Two" names no bitmap, so the id appears only once the text is set. The
    // text is therefore read according to the style in force at that moment.
    model.set_style(2, MIS_BITMAP);
    model.set_text(2, "#1002");
    EXPECT_EQ(model.item(2).bitmap_id, std::optional<uint16_t>(1002));

    // The removed item is returned by value and remains usable after the model has closed the gap.
    // Six items become five.
    MenuItem gone = model.remove(1);
    EXPECT_EQ(gone.id, 7);
    EXPECT_EQ(model.size(), 5u);
    EXPECT_EQ(press_mnemonic(model, -1, 'b').action, MenuAction::None) << "its mnemonic went with it";
}

TEST_F(MenuModelTest, IdsAreFoundOnTheLevelFirstThenDepthFirstInSubmenus) {
    // Hides the fixture's bar. Ids 5 and 9 each occur twice so that the order of the search
    // decides which is found.
    MenuModel bar(
        {submenu("~A", MIS_TEXT | MIS_SUBMENU, 1,
                 {submenu("~Deep", MIS_TEXT | MIS_SUBMENU, 2, {{MIS_TEXT, 0, 9, "Nine", {}, false}}),
                  {MIS_TEXT, 0, 5, "Five", {}, false}}),
         submenu("~B", MIS_TEXT | MIS_SUBMENU, 3, {{MIS_TEXT, MIA_DISABLED, 9, "Other nine", {}, false}}),
         {MIS_TEXT, 0, 5, "Five on the bar", {}, false}});
    // Both items with id 9 are inside submenus, so a search of the bar alone finds nothing.
    EXPECT_FALSE(find_id(bar, 9, SubmenuSearch::ThisLevel));
    MenuItemPlace five = find_id(bar, 5, SubmenuSearch::Descend);
    ASSERT_TRUE(five);
    // A's pull-down also has an item 5 and comes earlier, but the whole level is looked through
    // before any submenu is entered.
    EXPECT_EQ(five.model, &bar) << "this level before any submenu";
    EXPECT_EQ(five.index, 2);
    // The path holds one place for each level, from the bar inwards: A, then Deep, then Nine. The
    // other 9 sits nearer the bar, under B, but B comes after A.
    std::vector<MenuItemPlace> path = path_to_id(bar, 9, SubmenuSearch::Descend);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].index, 0);
    EXPECT_EQ(path[1].index, 0);
    EXPECT_EQ(path[2].item().text, "Nine") << "depth first: A's cascade before B";
    int levels = 0;
    for_each_level(bar, [&levels](const MenuModel&) { ++levels; });
    // The bar, A's pull-down, Deep's cascade and B's pull-down.
    EXPECT_EQ(levels, 4);
}

// ---- Navigation ----------------------------------------------------------------------------

struct Step {
    // The highlighted index, or -1 when nothing is highlighted.
    int current;
    MenuKey key;
    // For moves that leave the menu or open a submenu, `item` is the index the key was pressed on.
    MenuMove expected;
};

void expect_steps(const MenuModel& model, MenuKind kind, const std::vector<Step>& steps) {
    // Indexed by the value of MenuKey, so the names must stay in that enum's order. They serve
    // only the failure messages.
    const char* names[] = {"Up", "Down", "Left", "Right"};
    for (const Step& step : steps) {
        MenuMove move = navigate(model, kind, step.current, step.key);
        EXPECT_EQ(move.action, step.expected.action)
            << "from " << step.current << " key " << names[int(step.key)];
        EXPECT_EQ(move.item, step.expected.item)
            << "from " << step.current << " key " << names[int(step.key)];
    }
}

constexpr MenuMove select_item(int item) {
    return {MenuAction::Select, item};
}

TEST_F(MenuModelTest, PullDownKeysSkipSeparatorsAndFollowColumns) {
    // The columns are 0 to 3, 4 to 6 and 7 to 10, with separators at 2 and 8. Right from 5, second
    // in its column, aims at 8 and settles on 9. Left from 9, third in its column, gives 4 + 2 =
    // 6.
    expect_steps(pull_down(Separators), MenuKind::PullDown,
                 {
                     {1, MenuKey::Down, select_item(3)},  // over the separator
                     {3, MenuKey::Down, select_item(4)},  // into the next column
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

TEST_F(MenuModelTest, PullDownKeysSkipDisabledItems) {
    // The break at ~D makes the columns 0 to 2 and 3 to 4. Right from ~C finds no third row, and
    // the last item there is disabled, so ~D is taken.
    MenuModel model({text("~A"), text("~B", MIS_TEXT, MIA_DISABLED), text("~C"), text("~D", MIS_BREAK),
                     text("~E", MIS_TEXT, MIA_DISABLED)});
    expect_steps(model, MenuKind::PullDown,
                 {
                     {0, MenuKey::Down, select_item(2)},
                     {3, MenuKey::Down, select_item(0)},
                     {2, MenuKey::Up, select_item(0)},
                     {0, MenuKey::Right, select_item(3)},
                     {2, MenuKey::Right, select_item(3)},  // position 2 does not exist; nearest selectable
                 });
    // With nothing to choose, the search must stop after one round and give the empty move instead
    // of looping.
    MenuModel nothing({separator(), text("~X", MIS_TEXT, MIA_DISABLED)});
    expect_steps(nothing, MenuKind::PullDown,
                 {
                     {-1, MenuKey::Down, {}},
                     {-1, MenuKey::Up, {}},
                 });
}

TEST_F(MenuModelTest, CascadeItemsOpenOnRightAndCascadesCloseOnLeft) {
    const MenuModel& cascades = pull_down(Cascades);
    // With a single column there is nowhere else for Right to go, so it opens the highlighted
    // item's cascade. Down only moves and opens nothing.
    expect_steps(cascades, MenuKind::PullDown,
                 {
                     {0, MenuKey::Right, {MenuAction::OpenSubmenu, 0}},
                     {1, MenuKey::Right, {MenuAction::OpenSubmenu, 1}},
                     {0, MenuKey::Down, select_item(1)},
                 });
    // Inside the cascade the model merely reports that Left or Right leaves it. Which window
    // closes or opens next is for the caller to decide.
    expect_steps(*cascades.item(0).submenu, MenuKind::PullDown,
                 {
                     {2, MenuKey::Left, {MenuAction::LeaveBackward, 2}},
                     {2, MenuKey::Right, {MenuAction::LeaveForward, 2}},
                 });
    // A column to go to comes first; the cascade opens only from the last column.
    MenuModel mixed({submenu("~Deep", MIS_TEXT | MIS_SUBMENU, 1, four_texts()), text("~Next", MIS_BREAK)});
    expect_steps(mixed, MenuKind::PullDown,
                 {
                     {0, MenuKey::Right, select_item(1)},
                     {1, MenuKey::Right, {MenuAction::LeaveForward, 1}},
                 });
}

TEST_F(MenuModelTest, BarKeysWrapAndOpenPullDowns) {
    // Left and Right wrap round the bar, while Up and Down both open the highlighted pull-down.
    // With nothing highlighted, Right starts at the first item and Down does nothing.
    expect_steps(bar, MenuKind::Bar,
                 {
                     {Separators, MenuKey::Right, select_item(Bitmaps)},
                     {Help, MenuKey::Right, select_item(Separators)},
                     {Separators, MenuKey::Left, select_item(Help)},
                     {-1, MenuKey::Right, select_item(Separators)},
                     {Columns, MenuKey::Down, {MenuAction::OpenSubmenu, Columns}},
                     {Help, MenuKey::Up, {MenuAction::OpenSubmenu, Help}},
                     {-1, MenuKey::Down, {}},
                 });
    // Plain commands placed on a bar. Right from File skips the disabled Edit and lands on View,
    // and Left from View skips it too.
    MenuModel partly({text("~File"), text("~Edit", MIS_TEXT, MIA_DISABLED), text("~View")});
    expect_steps(partly, MenuKind::Bar,
                 {
                     {0, MenuKey::Right, select_item(2)},
                     {2, MenuKey::Left, select_item(0)},
                     {0, MenuKey::Down, {}},  // a command item opens nothing
                 });
}

TEST_F(MenuModelTest, SharedMnemonicsCycleAndUniqueOnesChoose) {
    // Items 9 and 10 share the mnemonic 8, as Columns and Cascades share c. A shared key only
    // moves the highlight to the next match, while a key with a single match chooses at once.
    const MenuModel& separators = pull_down(Separators);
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
        MenuMove move = press_mnemonic(*press.model, press.current, press.key);
        // Compares action and item together, so a right index with the wrong action still fails.
        EXPECT_EQ(move, press.expected) << "'" << press.key << "' from " << press.current;
    }
    // Matches are listed in item order, which is the order the repeated presses above step
    // through.
    EXPECT_EQ(mnemonic_matches(bar, 'c'), (std::vector<int>{Columns, Cascades}));
    // Disabled items are not reachable by their mnemonic.
    MenuModel model({text("~Alpha", MIS_TEXT, MIA_DISABLED), text("~Beta"), text("~alpha")});
    // The disabled ~Alpha does not count as a match. That leaves ~alpha at index 2 as the only
    // one, so it is chosen at once, not merely highlighted.
    EXPECT_EQ(press_mnemonic(model, -1, 'a'), (MenuMove{MenuAction::Choose, 2}));
}

}  // namespace
}  // namespace pm::win
