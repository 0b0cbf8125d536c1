// The menu's messages: what its owner hears while the menu is in use (WM_INITMENU,
// WM_MENUSELECT, WM_MENUEND, then the command), and the MM_ messages that change and query
// items, on the real window core and the headless host.
//
// Sequences are tables of what the frame's client receives, in order; the frame passes the
// menu's notifications on to it. Pictures of checked and greyed items are written into the
// build directory (menu_snapshots/) for the eye.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace pm::test {
namespace {

using gfx::Point;
using gfx::Rect;
using win::TraceRecord;

// ---- The menu -------------------------------------------------------------------------------

// File: 0 Open, 1 Save, 2 Cascade (Inner 204, Other 205), 3 Wrap (no dismiss), 4 Exit.
// Edit: 0 Undo, 1 Help (MIS_HELP).
constexpr uint16_t kFile = 100, kOpen = 201, kSave = 202, kCascade = 203, kInner = 204, kOther = 205,
                   kWrap = 206, kExit = 207, kEdit = 110, kUndo = 301, kHelp = 302;
// The resource table, open_frame() and WinLoadMenu() must agree on this id, or the frame comes up
// without its menu bar.
constexpr uint16_t kMenu = 1;

// Tests address items by position as well as by id, so a change of order here moves the indexes
// given to click() and item(). Help is written out as a whole item because command() gives the
// style MIS_TEXT alone.
std::vector<MenuItem> test_menu() {
    return {submenu("~File", kFile,
                    {command("~Open", kOpen), command("~Save\tCtrl+S", kSave),
                     submenu("~Cascade", kCascade, {command("~Inner", kInner), command("O~ther", kOther)}),
                     command("~Wrap", kWrap, MIA_NODISMISS), command("E~xit", kExit)}),
            submenu("~Edit", kEdit, {command("~Undo", kUndo), {MIS_TEXT | MIS_HELP, 0, kHelp, "~Help", {}}})};
}

// The table holds a pointer into `bytes`, and MenuFrameTest keeps a reference to the table, so
// both are statics that outlive each test. `bytes` is declared first because the table's
// initialiser reads its address and size.
const std::vector<PmBoundResource>& resource_table() {
    static const auto bytes = rc::write_menu(test_menu());
    static const std::vector<PmBoundResource> table = {
        {RT_MENU, kMenu, 0, 0, bytes.data(), uint32_t(bytes.size())}};
    return table;
}

// ---- What the owner receives ----------------------------------------------------------------

// The rows of what the client hears, as the frame hands each on to it.
Step init_menu(USHORT id) {
    return sent(WM_INITMENU).with(MPFROMSHORT(id));
}
// The low half of mp1 is the item and the high half tells a highlight (FALSE) from a choice
// (TRUE). Choosing Save by mouse or mnemonic therefore gives two rows: (kSave, FALSE), then
// (kSave, TRUE).
Step menu_select(USHORT id, BOOL chosen) {
    return sent(WM_MENUSELECT).with(MPFROM2SHORT(id, chosen));
}
Step menu_end(USHORT id) {
    return sent(WM_MENUEND).with(MPFROMSHORT(id));
}
Step command_of(USHORT id) {
    return sent(WM_COMMAND).with(MPFROMSHORT(id));
}
// A MIS_HELP item is expected to give this row where another item gives command_of().
Step help_of(USHORT id) {
    return sent(WM_HELP).with(MPFROMSHORT(id));
}

// These are the same five messages that client_proc notes in `moments`. Keep both lists in step,
// or told() and `moments` will describe different sequences.
bool is_told(ULONG msg) {
    return msg == WM_INITMENU || msg == WM_MENUSELECT || msg == WM_MENUEND || msg == WM_COMMAND ||
           msg == WM_HELP;
}

// What the client saw as each of those came: the menu it names (mp2) and the pull-downs shown.
struct Moment {
    ULONG msg = 0;
    USHORT id = 0;
    // Stays NULLHANDLE for WM_COMMAND and WM_HELP, whose mp2 is not read as a window handle.
    HWND menu = NULLHANDLE;
    // Counted as the message arrives, before a test's hook can open or close anything.
    int popups = 0;
};

// Kept at file scope, like the hooks below, because a window procedure is a plain function with no
// way to the running fixture. SetUp() empties it for each test.
std::vector<Moment> moments;
// Zero refuses nothing here, as no item in these tests has the id 0.
USHORT refuse_choice = 0;  // WM_MENUSELECT(id, TRUE) answered FALSE
// The hooks run inside the message, before it is answered, so the menu sees what they change as
// soon as its send returns.
std::function<void(HWND menu, USHORT id)> on_init_menu;
std::function<void(USHORT id, USHORT chosen)> on_menu_select;

using Menus = MenuFrameTest;

// For each menu message the order is fixed: note the moment, run the test's hook, then answer.
// Notifications that are not refused go on to WinDefWindowProc, whose result lets the menu carry
// on.
MRESULT EXPENTRY client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITMENU:
        case WM_MENUSELECT:
        case WM_MENUEND:
        case WM_COMMAND:
        case WM_HELP:
            // Noted before the hooks run, so a hook that ends the menu or destroys the bar cannot
            // alter what this entry says.
            moments.push_back({msg, SHORT1FROMMP(mp1),
                               msg == WM_COMMAND || msg == WM_HELP ? NULLHANDLE : HWNDFROMMP(mp2),
                               Menus::popups_shown()});
            if (msg == WM_INITMENU && on_init_menu) on_init_menu(HWNDFROMMP(mp2), SHORT1FROMMP(mp1));
            if (msg == WM_MENUSELECT && on_menu_select) on_menu_select(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
            // FALSE as the answer to a choice refuses it. The high half of mp1 is tested too, so
            // that merely highlighting the same item gets the default answer.
            if (msg == WM_MENUSELECT && SHORT2FROMMP(mp1) && SHORT1FROMMP(mp1) == refuse_choice)
                return MRFROMLONG(FALSE);
            if (msg == WM_COMMAND || msg == WM_HELP) return nullptr;
            break;
        // TRUE asks for the background to be filled in the window colour, since this client paints
        // nothing itself.
        case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);
        default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Gives each test a visible frame with the test menu and a recorder of what its windows receive. A
// test queues input, runs the message loop, then compares told() or `moments` with what it
// expects.
class MenuMessagesTest : public Menus {
public:
    MenuMessagesTest() : Menus(resource_table(), client_proc) {}
    void SetUp() override {
        // The shared state is reset before the frame is made, because client_proc is already
        // called while the windows are being created.
        moments.clear();
        refuse_choice = 0;
        on_init_menu = nullptr;
        on_menu_select = nullptr;
        Menus::SetUp();
        open_frame(kMenu);
        // An assertion that fails inside open_frame() returns from that function alone. `bar` is
        // then still NULLHANDLE, so this check stops the test before its body uses the missing
        // windows.
        ASSERT_NE(bar, NULLHANDLE);
    }
    void TearDown() override {
        // The hooks may capture the test object, and Menus::TearDown() destroys the frame, which
        // can still send messages to client_proc. They are dropped first so that none runs during
        // the teardown.
        on_init_menu = nullptr;
        on_menu_select = nullptr;
        Menus::TearDown();
    }

    // What the menu told the client and the commands it got, in order.
    std::vector<TraceRecord> told() {
        // The window is part of the filter because the frame receives the menu's notifications as
        // well and hands them on. Without it one notification could be listed once for each of the
        // two windows.
        return records_where(recorder.records(), [this](const TraceRecord& r) {
            return r.hwnd == client && r.kind == pm::win::TraceKind::Sent && is_told(r.msg);
        });
    }
    // The last `count` of them.
    std::vector<TraceRecord> last_told(size_t count) {
        // One copy is kept so that both iterators below belong to the same vector; each call of
        // told() returns a new one.
        std::vector<TraceRecord> all = told();
        // The count is capped at the number of records, so asking for 6 when 4 exist gives all 4
        // instead of starting before the beginning.
        return {all.end() - std::ptrdiff_t(std::min(count, all.size())), all.end()};
    }
    size_t times_told(const Step& step) {
        std::vector<TraceRecord> all = told();
        return size_t(
            std::count_if(all.begin(), all.end(), [&](const TraceRecord& r) { return fits(step, r); }));
    }
    // The handle of the pull-down that item `id` opens, as MM_QUERYITEM gives it.
    HWND submenu_of(USHORT id) const {
        // TRUE extends the search to submenus, so the bar can be asked about an item in a cascade
        // too. A failed query is reported but does not stop the test, so callers that depend on
        // the handle check it themselves.
        MENUITEM info{};
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&info))));
        return info.hwndSubMenu;
    }

    Recorder recorder;
};

// ---- What the owner hears -------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    // Receives the fixture as an argument and queues input on it; the keys and clicks take effect
    // later, when the message loop runs.
    std::function<void(MenuMessagesTest&)> script;
    std::vector<Step> expected;
};

// The cases share one frame, so each script has to leave menu mode before it ends; otherwise the
// next would start with a menu already open.
TEST_F(MenuMessagesTest, TheOwnerHearsTheMenuInUseInOrder) {
    const std::vector<SequenceCase> cases = {
        {"F10, Down, Down, Enter",
         [](MenuMessagesTest& t) {
             // F10 starts menu mode on File. The first Down opens File with Open highlighted, the
             // second moves to Save, and Enter chooses it. Both levels then end, inner one first,
             // and the command comes last.
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Down);
             t.key(Key::Enter);
         },
         {init_menu(FID_MENU), menu_select(kFile, FALSE), init_menu(kFile), menu_select(kOpen, FALSE),
          menu_select(kSave, FALSE), menu_select(kSave, TRUE), menu_end(kFile), menu_end(FID_MENU),
          command_of(kSave)}},
        {"click File, click Open",
         [](MenuMessagesTest& t) {
             t.click(t.bar, 0);
             // The pull-down does not exist until the click on the bar has been handled, so its
             // window and the item's place are looked up in a later step.
             t.then([&t] { t.click(pull_down(), 0); });
         },
         {init_menu(FID_MENU), menu_select(kFile, FALSE), init_menu(kFile), menu_select(kOpen, FALSE),
          menu_select(kOpen, TRUE), menu_end(kFile), menu_end(FID_MENU), command_of(kOpen)}},
        {"Esc twice leaves without a command",
         [](MenuMessagesTest& t) {
             // Each Esc closes one level: the first ends File, the second ends the bar.
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Escape);
             t.key(Key::Escape);
         },
         {init_menu(FID_MENU), menu_select(kFile, FALSE), init_menu(kFile), menu_select(kOpen, FALSE),
          menu_end(kFile), menu_end(FID_MENU)}},
        {"a cascade ends innermost first",
         [](MenuMessagesTest& t) {
             // Alt+F opens File directly, C opens the cascade with Inner highlighted, and T is the
             // mnemonic of "O~ther". A mnemonic highlights its item before choosing it, hence the
             // two rows for Other.
             t.key(Key::Character, pm::host::ModAlt, 'f');
             t.key(Key::Character, 0, 'c');
             t.key(Key::Character, 0, 't');
         },
         {init_menu(FID_MENU), menu_select(kFile, FALSE), init_menu(kFile), menu_select(kOpen, FALSE),
          menu_select(kCascade, FALSE), init_menu(kCascade), menu_select(kInner, FALSE),
          menu_select(kOther, FALSE), menu_select(kOther, TRUE), menu_end(kCascade), menu_end(kFile),
          menu_end(FID_MENU), command_of(kOther)}},
        {"Right moves to the next pull-down",
         [](MenuMessagesTest& t) {
             // With File open, Right ends File before Edit is highlighted and opens Edit at once.
             // The closing F10 leaves from inside the pull-down, so a single key ends both levels.
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Right);
             t.key(Key::F10);
         },
         {init_menu(FID_MENU), menu_select(kFile, FALSE), init_menu(kFile), menu_select(kOpen, FALSE),
          menu_end(kFile), menu_select(kEdit, FALSE), init_menu(kEdit), menu_select(kUndo, FALSE),
          menu_end(kEdit), menu_end(FID_MENU)}},
        {"a MIS_HELP item sends WM_HELP",
         [](MenuMessagesTest& t) {
             t.key(Key::Character, pm::host::ModAlt, 'e');
             t.key(Key::Character, 0, 'h');
         },
         {init_menu(FID_MENU), menu_select(kEdit, FALSE), init_menu(kEdit), menu_select(kUndo, FALSE),
          menu_select(kHelp, FALSE), menu_select(kHelp, TRUE), menu_end(kEdit), menu_end(FID_MENU),
          help_of(kHelp)}},
    };
    for (const SequenceCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Drops the records of creating the frame and of earlier cases, so told() covers this
        // script alone.
        recorder.clear();
        test.script(*this);
        // WM_CLOSE makes the loop below end through WM_QUIT, which WinGetMsg answers with FALSE.
        // The frame itself is not destroyed and serves the next case.
        the_host->then([this](HeadlessHost&) { WinPostMsg(frame, WM_CLOSE, nullptr, nullptr); });
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
        EXPECT_TRUE(sequence_matches(told(), test.expected));
    }
}

// The first four moments are, in order: WM_INITMENU of the bar, File highlighted, WM_INITMENU of
// File, Open highlighted. F10 causes the first two and Down the other two.
TEST_F(MenuMessagesTest, NotificationsCarryTheLevelsLastingHandlesAndComeBeforeThePullDownShows) {
    key(Key::F10);
    key(Key::Down);
    key(Key::Enter);
    run();
    // Guards the indexing below, which would otherwise read past the end if a notification failed
    // to come.
    ASSERT_GE(moments.size(), 4u);
    // Asked for after the loop has ended and the popup is gone. Its equality with the handle noted
    // while the menu was open shows that the handle does not depend on the popup.
    HWND file = submenu_of(kFile);
    ASSERT_NE(file, NULLHANDLE);
    EXPECT_NE(file, bar);
    EXPECT_EQ(moments[0].menu, bar) << "WM_INITMENU of the bar names the bar";
    EXPECT_EQ(moments[1].menu, bar);
    EXPECT_EQ(moments[2].menu, file) << "WM_INITMENU of File names the handle MM_QUERYITEM gives";
    EXPECT_EQ(moments[2].popups, 0) << "the pull-down is shown only once WM_INITMENU is answered";
    EXPECT_EQ(moments[3].menu, file);
    EXPECT_EQ(moments[3].popups, 1);
    EXPECT_EQ(submenu_of(kFile), file) << "the handle lasts";
}

TEST_F(MenuMessagesTest, ARefusedChoiceSendsNoCommandAndKeepsTheMenuOpen) {
    // client_proc now answers FALSE to WM_MENUSELECT(kOpen, TRUE), while highlighting Open is
    // still allowed.
    refuse_choice = kOpen;
    click(bar, 0);
    then([&] { click(pull_down(), 0); });
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "still open after the refusal";
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        click(pull_down(), 1);
    });
    run();
    // The six rows begin with the refused choice. The highlight of Save follows directly, which
    // shows that no WM_MENUEND and no command came in between.
    EXPECT_TRUE(sequence_matches(
        last_told(6), {menu_select(kOpen, TRUE), menu_select(kSave, FALSE), menu_select(kSave, TRUE),
                       menu_end(kFile), menu_end(FID_MENU), command_of(kSave)}));
}

TEST_F(MenuMessagesTest, ANoDismissItemSendsItsCommandWhileTheMenuStaysOpen) {
    on_menu_select = [](USHORT, USHORT) {};
    click(bar, 0);
    // Position 3 in File is Wrap, the item with MIA_NODISMISS.
    then([&] { click(pull_down(), 3); });
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        // The choice left both levels open, so it takes two Esc to get out of the menu.
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
    auto command = std::find_if(moments.begin(), moments.end(),
                                [](const Moment& m) { return m.msg == WM_COMMAND && m.id == kWrap; });
    // Stops here if the command never came, since the next line dereferences the iterator.
    ASSERT_NE(command, moments.end());
    EXPECT_EQ(command->popups, 1) << "the command came while the pull-down was open";
    // For an ordinary item the command follows the last WM_MENUEND. Here nothing follows it, so
    // the command was not sent a second time on leaving.
    EXPECT_TRUE(sequence_matches(last_told(1), {menu_end(FID_MENU)}));
}

TEST_F(MenuMessagesTest, TheProgramMovesTheHighlightAndChoosesDuringMenuMode) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
        return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2));
    };
    key(Key::F10);
    key(Key::Down);
    then([&] {
        // The second half of mp1 asks whether to look in submenus: FALSE gives the bar's own
        // highlight, TRUE follows the open pull-downs down to their highlight.
        EXPECT_EQ(send(bar, MM_QUERYSELITEMID, MPFROM2SHORT(0, FALSE)), kFile);
        EXPECT_EQ(send(bar, MM_QUERYSELITEMID, MPFROM2SHORT(0, TRUE)), kOpen) << "the deepest open level";
        // mp1 holds the item and whether to search submenus; the second half of mp2 tells whether
        // to choose the item as well. With FALSE there, the highlight moves and the menu stays
        // open.
        EXPECT_TRUE(send(bar, MM_SELECTITEM, MPFROM2SHORT(kExit, TRUE), MPFROM2SHORT(0, FALSE)));
        EXPECT_FALSE(send(bar, MM_SELECTITEM, MPFROM2SHORT(kInner, TRUE), MPFROM2SHORT(0, FALSE)))
            << "the cascade is not open";
        // The answer holds just the attributes named in the mask, so a set highlight bit gives
        // exactly MIA_HILITED.
        EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(kExit, TRUE), MPFROMSHORT(MIA_HILITED)),
                  ULONG(MIA_HILITED));
    });
    then([&] {
        WinUpdateWindow(pull_down());  // the script's next step may come before the loop paints
        EXPECT_TRUE(highlighted(item(pull_down(), 4)));
        EXPECT_FALSE(highlighted(item(pull_down(), 0)));
        EXPECT_TRUE(
            send(bar, MM_SELECTITEM, MPFROM2SHORT(kSave, TRUE), MPFROM2SHORT(0, TRUE)));  // and dismiss
    });
    run();
    // The program's own moves are notified like the user's: Exit highlighted, Save highlighted,
    // then chosen. The failed selection of Inner leaves no row.
    EXPECT_TRUE(sequence_matches(
        last_told(6), {menu_select(kExit, FALSE), menu_select(kSave, FALSE), menu_select(kSave, TRUE),
                       menu_end(kFile), menu_end(FID_MENU), command_of(kSave)}));
}

// ---- Attributes the user sees -----------------------------------------------------------------

TEST_F(MenuMessagesTest, DisabledItemsAreShownGreyedSkippedByKeysAndRefusedToClicks) {
    EXPECT_TRUE(WinEnableMenuItem(bar, kSave, FALSE)) << "found in the pull-down from the bar";
    EXPECT_TRUE(WinCheckMenuItem(bar, kOpen, TRUE));
    EXPECT_FALSE(WinIsMenuItemEnabled(bar, kSave));
    EXPECT_TRUE(WinIsMenuItemChecked(bar, kOpen));
    // Save exists but is disabled, and that alone makes it not valid. Inner below is valid
    // although its cascade is closed.
    EXPECT_FALSE(WinIsMenuItemValid(bar, kSave));
    EXPECT_TRUE(WinIsMenuItemValid(bar, kInner));
    key(Key::F10);
    key(Key::Down);
    then([&] {
        snapshot("checked_and_greyed");
        // All colours are counted in this one picture, so the figures belong to the same moment.
        pm::gfx::Image desktop = the_host->snapshot_desktop();
        // Counts pixels of exactly the given colour. right() and bottom() are the first column and
        // row outside the rectangle.
        auto count = [&](const Rect& rect, pm::gfx::Color colour) {
            int found = 0;
            for (int y = rect.y; y < rect.bottom(); ++y)
                for (int x = rect.x; x < rect.right(); ++x) found += desktop.at(x, y) == colour;
            return found;
        };
        Rect save = item(pull_down(), 1), open = item(pull_down(), 0), exit = item(pull_down(), 4);
        EXPECT_EQ(count(save, pm::win::menu_colors::text), 0) << "greyed: no black left";
        EXPECT_GT(count(save, pm::win::menu_colors::disabled_text), 10);
        // Open is highlighted at this point and Exit is not, so a mark would be drawn in a
        // different colour on each; that is why the two strips are searched for different colours.
        Rect open_mark{open.x, open.y, 12, open.height},
            exit_mark{exit.x, exit.y, 12, exit.height};  // left of the text
        EXPECT_GT(count(open_mark, pm::win::menu_colors::highlight_text), 6)
            << "a check mark, white on the highlight";
        EXPECT_EQ(count(exit_mark, pm::win::menu_colors::text), 0) << "no mark on an unchecked item";
        // The highlight goes from Open at 0 past the disabled Save at 1 to Cascade at 2, which the
        // next step checks.
        key(Key::Down);  // skips Save
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 2)));
        key(Key::Character, 0, 's');  // Save's mnemonic: refused
        click(pull_down(), 1);        // refused: no command, the menu stays
    });
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        // The refused click did not even move the highlight to Save.
        EXPECT_FALSE(highlighted(item(pull_down(), 1)));
        WinEnableMenuItem(bar, kSave, TRUE);  // enabled again while shown
        click(pull_down(), 1);
    });
    run();
    // Commands of any item pass the filter, but highlights and choices only of Save. The three
    // expected rows therefore prove that the refused key and click left neither a notification nor
    // a command.
    auto of_save = records_where(told(), [](const TraceRecord& r) {
        return r.msg == WM_COMMAND || (r.msg == WM_MENUSELECT && SHORT1FROMMP(r.mp1) == kSave);
    });
    EXPECT_TRUE(
        sequence_matches(of_save, {menu_select(kSave, FALSE), menu_select(kSave, TRUE), command_of(kSave)}));
}

TEST_F(MenuMessagesTest, WhatTheOwnerChangesInWmInitMenuIsWhatThePullDownFirstShows) {
    on_init_menu = [](HWND menu, USHORT id) {
        // The bar's own WM_INITMENU comes first, with the id FID_MENU, and must not receive these
        // changes.
        if (id != kFile) return;
        WinCheckMenuItem(menu, kExit, TRUE);
        WinEnableMenuItem(menu, kOpen, FALSE);
        // MIT_END appends the item. File has five items, so this one lands at position 5 and the
        // count below becomes 6.
        MENUITEM added{MIT_END, MIS_TEXT, 0, 299, NULLHANDLE, 0};
        WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&added), MPFROMP("A ~much longer item than the others"));
    };
    key(Key::F10);
    key(Key::Down);
    then([&] {
        snapshot("changed_in_initmenu");
        ASSERT_EQ(LONGFROMMR(WinSendMsg(pull_down(), MM_QUERYITEMCOUNT, nullptr, nullptr)), 6u);
        EXPECT_TRUE(highlighted(item(pull_down(), 1)))
            << "the first item that can be chosen, Open being disabled";
        Rect added = item(pull_down(), 5);
        EXPECT_GT(added.width, 150) << "laid out with the new item";
        // From position 1, Up skips the disabled Open at 0 and wraps round to the new last item at
        // 5.
        key(Key::Up);
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 5)));
        key(Key::Enter);
    });
    run();
    EXPECT_TRUE(sequence_matches(last_told(1), {command_of(299)}));
}

// ---- Owners that do the unexpected ------------------------------------------------------------

TEST_F(MenuMessagesTest, AnOwnerThatEndsOrDestroysTheMenuWhileTold) {
    // Both actions take place inside the notification, so the menu code is still on the call stack
    // when its mode ends or its window is destroyed.
    on_menu_select = [this](USHORT id, USHORT chosen) {
        // Limited to the highlight, so that the mode ends before Save can be chosen.
        if (id == kSave && !chosen) WinSendMsg(bar, MM_ENDMENUMODE, nullptr, nullptr);
        if (id == kOpen && chosen) WinDestroyWindow(bar);
    };
    key(Key::F10);
    key(Key::Down);
    key(Key::Down);  // Save highlighted: the owner ends menu mode
    then([&] {
        EXPECT_EQ(popups_shown(), 0);
        // Menu mode can be entered afresh after being ended from outside. Down opens File with
        // Open highlighted again, so Enter chooses Open.
        key(Key::F10);
        key(Key::Down);
        key(Key::Enter);  // Open chosen: the owner destroys the whole bar
    });
    then([&] { EXPECT_EQ(popups_shown(), 0); });
    run();
    // The choice was notified, but the bar was destroyed before its command could follow.
    EXPECT_EQ(times_told(command_of(kOpen)), 0u);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), NULLHANDLE);
}

TEST_F(MenuMessagesTest, AnOwnerThatDeletesTheOpenPullDownsItemsWhileTold) {
    on_menu_select = [this](USHORT id, USHORT) {
        // Inner is the first item of the cascade and is highlighted as the cascade opens. The item
        // that owns the cascade is thus deleted while the cascade is still reporting its own
        // highlight.
        if (id == kInner) WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, TRUE), nullptr);
    };
    key(Key::Character, pm::host::ModAlt, 'f');
    key(Key::Character, 0, 'c');  // opens the cascade, Inner highlighted: the cascade item goes
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "the cascade went with its item";
        // File had five items and lost one; the pull-down itself stays open, so two Esc are still
        // needed.
        EXPECT_EQ(LONGFROMMR(WinSendMsg(pull_down(), MM_QUERYITEMCOUNT, nullptr, nullptr)), 4u);
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
    EXPECT_TRUE(sequence_matches(last_told(1), {menu_end(FID_MENU)}));
}

// ---- Items changed and queried ------------------------------------------------------------------

TEST_F(MenuMessagesTest, QueriesFindItemsOnTheirLevelOrInSubmenusWhenAsked) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
        return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2));
    };
    struct Case {
        const char* name;
        ULONG msg;
        MPARAM mp1, mp2;
        ULONG expected;
    };
    // Answers come back as 16-bit values. The cast keeps a negative constant to its low 16 bits,
    // which a direct widening to ULONG would not.
    const USHORT none = USHORT(MIT_NONE);
    // The bar has positions 0 and 1, so 2 is the first one past the end. The text length of 12
    // counts the tilde and the tab: "~Save" is 5, the tab 1 and "Ctrl+S" 6.
    const Case cases[] = {
        {"position on the bar", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kEdit, FALSE), nullptr, 1},
        {"position in a pull-down, not looked for", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kSave, FALSE),
         nullptr, none},
        {"position in a pull-down, looked for", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kSave, TRUE), nullptr, 1},
        {"position in a cascade", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kOther, TRUE), nullptr, 1},
        {"id from position", MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), nullptr, kEdit},
        {"id from the last position", MM_ITEMIDFROMPOSITION, MPFROMSHORT(MIT_LAST), nullptr, kEdit},
        {"id from a position past the end", MM_ITEMIDFROMPOSITION, MPFROMSHORT(2), nullptr,
         USHORT(MIT_ERROR)},
        {"text length, submenus searched", MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(kSave), nullptr, 12},
        {"attributes under a mask", MM_QUERYITEMATTR, MPFROM2SHORT(kWrap, TRUE), MPFROMSHORT(0xFFFF),
         MIA_NODISMISS},
        {"valid", MM_ISITEMVALID, MPFROM2SHORT(kOther, TRUE), nullptr, TRUE},
        {"valid, not looked for", MM_ISITEMVALID, MPFROM2SHORT(kOther, FALSE), nullptr, FALSE},
        {"no highlight outside menu mode", MM_QUERYSELITEMID, MPFROM2SHORT(0, TRUE), nullptr, none},
        {"no selecting outside menu mode", MM_SELECTITEM, MPFROM2SHORT(kFile, FALSE), nullptr, FALSE},
    };
    // No key has been sent yet, so the rows about the highlight and about selecting are tried
    // outside menu mode.
    for (const Case& test : cases)
        EXPECT_EQ(send(bar, test.msg, test.mp1, test.mp2), test.expected) << test.name;

    char text[8] = "xxxxxxx";
    // The second half of mp1 is the buffer size, here 8. Seven characters fit beside the closing
    // zero, and the answer does not count that zero.
    EXPECT_EQ(send(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(kSave, sizeof text), text), 7u);
    EXPECT_STREQ(text, "~Save\tC") << "cut to the buffer, ended by a zero";
    MENUITEM info{};
    ASSERT_TRUE(send(bar, MM_QUERYITEM, MPFROM2SHORT(kCascade, TRUE), &info));
    // Positions count within the item's own level: Cascade is third in File, wherever the search
    // started.
    EXPECT_EQ(info.iPosition, 2);
    EXPECT_EQ(info.afStyle, MIS_TEXT | MIS_SUBMENU);
    EXPECT_EQ(info.id, kCascade);
    ASSERT_NE(info.hwndSubMenu, NULLHANDLE);
    EXPECT_EQ(send(info.hwndSubMenu, MM_QUERYITEMCOUNT, nullptr), 2u) << "the cascade's own handle";
    EXPECT_EQ(send(info.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0)), kInner);
    EXPECT_FALSE(send(bar, MM_QUERYITEM, MPFROM2SHORT(999, TRUE), &info));

    RECTL rect{};
    ASSERT_TRUE(send(bar, MM_QUERYITEMRECT, MPFROM2SHORT(kEdit, FALSE), &rect));
    SWP where{};
    WinQueryWindowPos(bar, &where);
    // Edit stands to the right of File, so its left edge cannot be 0.
    EXPECT_GT(rect.xLeft, 0);
    EXPECT_EQ(rect.yBottom, 0);
    EXPECT_EQ(rect.yTop, where.cy) << "a bar item is as high as the bar, lower-left origin";
}

TEST_F(MenuMessagesTest, ItemsAreInsertedSetRenamedAndDeleted) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
        return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2));
    };
    // File stays closed throughout; its handle takes messages all the same.
    HWND file = submenu_of(kFile);
    // Position 0 puts the item ahead of Open. The last field, 7, is a value of the program's own
    // that MM_QUERYITEM must give back below.
    MENUITEM first{0, MIS_TEXT, 0, 250, NULLHANDLE, 7};
    EXPECT_EQ(send(file, MM_INSERTITEM, &first, const_cast<char*>("~New")), 0u);
    MENUITEM line{MIT_END, MIS_SEPARATOR, 0, 251, NULLHANDLE, 0};
    // File has six items after the first insert, so the appended separator gets position 6.
    EXPECT_EQ(send(file, MM_INSERTITEM, &line, nullptr), 6u);
    EXPECT_EQ(send(bar, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kOpen, TRUE)), 1u) << "moved down by the new one";
    EXPECT_TRUE(WinSetMenuItemText(bar, 250, "~Blank"));
    char text[16] = {};
    send(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(250, sizeof text), text);
    EXPECT_STREQ(text, "~Blank");

    MENUITEM info{};
    ASSERT_TRUE(send(bar, MM_QUERYITEM, MPFROM2SHORT(250, TRUE), &info));
    EXPECT_EQ(info.hItem, 7u);
    info.afAttribute = MIA_CHECKED | MIA_DISABLED;
    info.afStyle = MIS_TEXT | MIS_BREAK;
    // The item is found by the id inside `info`, not by mp1, whose first half is 0. TRUE again
    // includes the submenus in the search.
    EXPECT_TRUE(send(bar, MM_SETITEM, MPFROM2SHORT(0, TRUE), &info));
    EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(250, TRUE), MPFROMSHORT(MIA_CHECKED | MIA_DISABLED)),
              ULONG(MIA_CHECKED | MIA_DISABLED));
    // mp2 is a mask followed by the new values. With MIA_DISABLED and 0, that one bit is cleared
    // and MIA_CHECKED stays as it was.
    EXPECT_TRUE(send(bar, MM_SETITEMATTR, MPFROM2SHORT(250, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)));
    EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(250, TRUE), MPFROMSHORT(0xFFFF)), ULONG(MIA_CHECKED));

    // Taken before the delete, because afterwards no item is left to ask for it.
    HWND cascade_handle = submenu_of(kCascade);
    EXPECT_EQ(send(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, FALSE)), 2u) << "not on the bar: nothing goes";
    // The answer is the number of items left on the level concerned: File had 5, gained 2 and
    // loses 1.
    EXPECT_EQ(send(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, TRUE)), 6u) << "items left in File";
    EXPECT_FALSE(WinIsWindow(hab, cascade_handle)) << "a deleted submenu goes with its item";
    EXPECT_EQ(send(bar, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kInner, TRUE)), ULONG(USHORT(MIT_NONE)));

    HWND edit = submenu_of(kEdit);
    // Unlike MM_DELETEITEM, removing takes out just the item. The submenu window lives on, and the
    // bar has one item left.
    EXPECT_EQ(send(bar, MM_REMOVEITEM, MPFROM2SHORT(kEdit, FALSE)), 1u);
    ASSERT_TRUE(WinIsWindow(hab, edit)) << "a removed submenu stays a menu of its own";
    EXPECT_EQ(send(edit, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0)), kUndo);
    // An existing menu's handle in the item attaches that menu instead of making a new, empty one.
    MENUITEM back{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, kEdit, edit, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &back, const_cast<char*>("~Edit")), 1u) << "and can be put back";
    EXPECT_EQ(submenu_of(kEdit), edit);
    EXPECT_EQ(send(bar, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kUndo, TRUE)), 0u);
    MENUITEM self{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 400, bar, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &self, const_cast<char*>("Loop")), ULONG(USHORT(MIT_ERROR)))
        << "a menu cannot hold itself";
    EXPECT_EQ(send(bar, MM_INSERTITEM, nullptr, nullptr), ULONG(USHORT(MIT_ERROR)));
}

// Every answer of the menu's messages fits its 16-bit field: a level holds at most 32767 items
// and a text is at most 32767 bytes long, submenus nest at most 16 levels, the top one counted
// (as in a template), and what goes beyond is refused with MIT_ERROR or FALSE and an error
// code, as is every other failed insert. A menu put in as a submenu that would nest too deep
// keeps its items.
TEST_F(MenuMessagesTest, WhatWouldNotFitTheAnswersIsRefusedWithAnError) {
    // Unlike the helper in the other tests, this one cuts the answer to 16 bits, the same width as
    // kError.
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
        return SHORT1FROMMR(WinSendMsg(menu, msg, mp1, mp2));
    };
    // ERRORIDERROR drops the severity and leaves the error code. It has to be read right after the
    // call that is meant to fail, before another call can replace it.
    auto error = [this] { return ERRORIDERROR(WinGetLastError(hab)); };
    auto menu_of_its_own = [] {
        return WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr,
                               nullptr);
    };
    constexpr USHORT kError = USHORT(MIT_ERROR);
    HWND file = submenu_of(kFile);  // closed: not laid out again at each insert
    MENUITEM item{MIT_END, MIS_TEXT, 0, 1, NULLHANDLE, 0};
    USHORT count = send(file, MM_QUERYITEMCOUNT, nullptr), position = 0;
    // Each insert must answer with the old count, the position of the new last item: the first
    // gives 5. The loop stops at the first other answer, and the 40000 ends it if no limit is
    // kept.
    while (count < 40000 && (position = send(file, MM_INSERTITEM, &item, const_cast<char*>("x"))) == count)
        ++count;
    EXPECT_EQ(count, 32767u);
    EXPECT_EQ(position, kError) << "the 32768th item";
    EXPECT_EQ(error(), PMERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(send(file, MM_QUERYITEMCOUNT, nullptr), 32767u);
    // Position 32766 is the last one, and it holds the items with id 1 inserted above.
    EXPECT_EQ(send(file, MM_ITEMIDFROMPOSITION, MPFROMSHORT(32766)), 1u);

    // The longer text has 16777216 bytes, a multiple of 65536. Its length cut to 16 bits would be
    // 0, so a check made after such a cut would let it through.
    std::string longest(32767, 'a'), longer(16 << 20, 'b');
    MENUITEM text_item{MIT_END, MIS_TEXT, 0, 700, NULLHANDLE, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &text_item, longer.data()), kError);
    EXPECT_EQ(error(), PMERR_PARAMETER_OUT_OF_RANGE);
    ASSERT_NE(send(bar, MM_INSERTITEM, &text_item, longest.data()), kError);
    EXPECT_EQ(send(bar, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(700)), 32767u);
    EXPECT_FALSE(send(bar, MM_SETITEMTEXT, MPFROMSHORT(700), longer.data()));
    EXPECT_EQ(error(), PMERR_PARAMETER_OUT_OF_RANGE);
    // A refused MM_SETITEMTEXT must leave the old text whole.
    EXPECT_EQ(send(bar, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(700)), 32767u) << "the text it had";

    EXPECT_EQ(send(bar, MM_INSERTITEM, nullptr, nullptr), kError);
    EXPECT_EQ(error(), PMERR_INVALID_PARAMETER);
    // The three failures are told apart by their codes: no item at all and a menu put into itself
    // are invalid parameters, while a submenu handle that names no window is an invalid handle.
    MENUITEM stale{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 701, 0x7777, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &stale, const_cast<char*>("Stale")), kError);
    EXPECT_EQ(error(), PMERR_INVALID_HWND);
    MENUITEM self{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 702, bar, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &self, const_cast<char*>("Loop")), kError);
    EXPECT_EQ(error(), PMERR_INVALID_PARAMETER);

    // A chain of empty submenus, each filled through the handle of the one before.
    HWND level = bar;
    // Starts at 1 for the bar. Fifteen inserts succeed and the sixteenth is refused, which leaves
    // 16; the bound of 20000 ends the loop if nothing is refused.
    int levels = 1;
    for (USHORT id = 1000; levels < 20000; ++id, ++levels) {
        MENUITEM opening{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, id, NULLHANDLE, 0};
        if (send(level, MM_INSERTITEM, &opening, const_cast<char*>("~Deeper")) == kError) break;
        MENUITEM info{};
        ASSERT_TRUE(send(level, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &info));
        // `level` ends as the deepest menu of the chain, the sixteenth, which the graft below
        // uses.
        level = info.hwndSubMenu;
    }
    EXPECT_EQ(levels, 16) << "levels in the chain, the bar counted";
    EXPECT_EQ(error(), PMERR_PARAMETER_OUT_OF_RANGE);
    // The donor menu with its inner one is two levels deep. Under the sixteenth level they would
    // become 17 and 18, so the graft is refused; under the bar they are 2 and 3, and it is
    // accepted.
    HWND donor = menu_of_its_own(), donor_inner = menu_of_its_own();
    MENUITEM leaf{MIT_END, MIS_TEXT, 0, 2, NULLHANDLE, 0};
    send(donor_inner, MM_INSERTITEM, &leaf, const_cast<char*>("Leaf"));
    MENUITEM inner{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 3, donor_inner, 0};
    ASSERT_EQ(send(donor, MM_INSERTITEM, &inner, const_cast<char*>("Inner")), 0u);
    MENUITEM graft{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 4, donor, 0};
    EXPECT_EQ(send(level, MM_INSERTITEM, &graft, const_cast<char*>("Graft")), kError);
    EXPECT_EQ(error(), PMERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(send(donor, MM_QUERYITEMCOUNT, nullptr), 1u) << "the menu refused keeps its items";
    // Leaf is found by searching the submenus, so the donor's inner menu is still attached as
    // well.
    EXPECT_EQ(send(donor, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(2, TRUE)), 0u);
    EXPECT_NE(send(bar, MM_INSERTITEM, &graft, const_cast<char*>("Graft")), kError) << "where there is room";
}

// A menu built by a program: a pull-down made empty and filled through its handle, and a
// menu window of its own put in as a cascade; the user opens both and chooses.
TEST_F(MenuMessagesTest, AMenuBuiltByTheProgramWorksForTheUser) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) {
        return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2));
    };
    // A submenu item without a handle gets a new, empty menu, whose handle submenu_of() then
    // fetches. File and Edit hold positions 0 and 1, so Tools is at 2.
    MENUITEM tools{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 600, NULLHANDLE, 0};
    ASSERT_EQ(send(bar, MM_INSERTITEM, &tools, const_cast<char*>("~Tools")), 2u);
    HWND tools_menu = submenu_of(600);
    ASSERT_NE(tools_menu, NULLHANDLE);
    MENUITEM hammer{MIT_END, MIS_TEXT, 0, 601, NULLHANDLE, 0};
    send(tools_menu, MM_INSERTITEM, &hammer, const_cast<char*>("~Hammer"));
    HWND more = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr,
                                nullptr);
    ASSERT_NE(more, NULLHANDLE);
    MENUITEM saw{MIT_END, MIS_TEXT, 0, 603, NULLHANDLE, 0};
    send(more, MM_INSERTITEM, &saw, const_cast<char*>("~Saw"));
    MENUITEM more_item{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 602, more, 0};
    ASSERT_EQ(send(tools_menu, MM_INSERTITEM, &more_item, const_cast<char*>("~More")), 1u);
    EXPECT_EQ(submenu_of(602), more) << "the menu put in keeps its handle";
    // Loads the same template the frame's bar was built from, so its items repeat ids already
    // present in the bar's menu.
    HWND loaded = WinLoadMenu(HWND_DESKTOP, NULLHANDLE, kMenu);  // a menu of its own, from the resource
    ASSERT_NE(loaded, NULLHANDLE);
    EXPECT_FALSE(WinIsWindowVisible(loaded));
    EXPECT_EQ(WinQueryWindow(loaded, QW_OWNER), NULLHANDLE);
    MENUITEM again{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 604, loaded, 0};
    ASSERT_EQ(send(tools_menu, MM_INSERTITEM, &again, const_cast<char*>("~Again")), 2u);
    EXPECT_EQ(send(loaded, MM_QUERYITEMCOUNT, nullptr), 2u);
    // Attaching the menu changed its owner, which was NULLHANDLE until the insert.
    EXPECT_EQ(WinQueryWindow(loaded, QW_OWNER), bar) << "now part of the bar's menu";
    // T, the mnemonic of "~Tools", opens the pull-down, and M in the next step opens the cascade.
    // Saw is the one item there, so Enter chooses it and gives command 603.
    key(Key::Character, pm::host::ModAlt, 't');
    then([&] {
        snapshot("built_by_the_program");
        key(Key::Character, 0, 'm');
    });
    then([&] {
        ASSERT_NE(cascade(), NULLHANDLE);
        key(Key::Enter);
    });
    run();
    EXPECT_TRUE(sequence_matches(last_told(1), {command_of(603)}));
    // The cascade announces itself under the id of the item that opens it, 602, although its
    // window was created separately with the id 0.
    EXPECT_GE(times_told(init_menu(602)), 1u);
}

}  // namespace
}  // namespace pm::test
