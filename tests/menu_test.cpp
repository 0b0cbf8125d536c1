// The menu window on the real window core and the headless host: a frame with a menu bar and a
// system menu, driven by a scripted user with the mouse and the keyboard.
//
// Each test builds a frame whose client records the commands it receives, scripts clicks and
// keys in desktop coordinates (item positions come from the open menus at the moment a step
// runs), runs the message loop until the window closes, and checks what the owner received
// and what was on the desktop: open pull-downs are popup windows of the host, a highlighted
// item shows the highlight colour at its left edge. Pictures of open menus are written into
// the build directory (menu_snapshots/) for the eye.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace pm::test {
namespace {

using gfx::Point;
using gfx::Rect;

// ---- Menu templates -------------------------------------------------------------------------

constexpr uint16_t kMessagesMenu = 1, kStylesMenu = 2, kBrokenMenu = 3, kMissingMenu = 9;

// Like TAMSEL11's menu.
std::vector<MenuItem> messages_menu() {
    // The ids 101 and 102 are the values the tests expect in WM_COMMAND. The letter after each
    // tilde is the mnemonic, so M opens the pull-down and P picks 102.
    return {submenu("~Messages", 100, {command("~Send message", 101), command("~Post message", 102)})};
}

// File: 0 Open, 1 separator, 2 disabled, 3 cascade, 4 bitmap, 5 missing bitmap, 6 Exit.
std::vector<MenuItem> styles_menu() {
    // Tests address these items by position, so inserting or moving one shifts the indices they
    // use. Edit and Extras share the mnemonic E on purpose, for the cycling test, and Run has no
    // submenu, so choosing it on the bar gives command 130 directly.
    return {
        submenu("~File", 100,
                {command("~Open", 201),
                 separator(),
                 command("~Disabled", 202, MIA_DISABLED),
                 submenu("~Cascade", 203, {command("~Inner", 204), command("In~ner two", 205)}),
                 {MIS_BITMAP, 0, 206, "#1001", {}},
                 {MIS_BITMAP, 0, 207, "#1009", {}},
                 command("E~xit", 208)}),
        submenu("~Edit", 110, {command("~Copy\tCtrl+Ins", 301), command("~Paste\tShift+Ins", 302)}),
        submenu("~Extras", 120, {command("~Tool", 401)}),
        command("~Run", 130),
        submenu("~Help", 140, {command("~About", 501)}, MIS_SUBMENU | MIS_BUTTONSEPARATOR),
    };
}

// Reads the file unconverted, in binary mode, from below the source directory that the build
// passes in as a macro. A file that can't be opened gives an empty vector, not an exception.
std::vector<uint8_t> file_bytes(const std::string& relative) {
    std::ifstream in(std::string(TAMSEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the resources once, on the first call, and hands out the same table afterwards. Menu 9
// and bitmap 1009 are left out deliberately: the tests use them as the resources that can't be
// found.
const std::vector<PmBoundResource>& resource_table() {
    static const auto messages = rc::write_menu(messages_menu());
    static const auto styles = rc::write_menu(styles_menu());
    // A valid template cut off after 40 bytes, which makes it damaged and not just absent. The
    // styles template has to stay at least 40 bytes long for this range to be valid.
    static const auto broken = std::vector<uint8_t>(styles.begin(), styles.begin() + 40);
    static const auto paper = file_bytes("tamsel12/paper.bmp");
    static const auto tick = file_bytes("tamsel12/tick.ptr");
    // The entries hold raw pointers into the vectors above, so those vectors are static too and
    // must not be changed once the table exists.
    static const std::vector<PmBoundResource> table = {
        {RT_MENU, kMessagesMenu, 0, 0, messages.data(), uint32_t(messages.size())},
        {RT_MENU, kStylesMenu, 0, 0, styles.data(), uint32_t(styles.size())},
        {RT_MENU, kBrokenMenu, 0, 0, broken.data(), uint32_t(broken.size())},
        {RT_BITMAP, 1001, 0, 0, paper.data(), uint32_t(paper.size())},
        {RT_POINTER, 1, 0, 0, tick.data(), uint32_t(tick.size())},
    };
    return table;
}

// ---- What the owner receives ----------------------------------------------------------------

using Menus = MenuFrameTest;

// One message together with the state of the screen when it arrived. Records of WM_CLOSE and of
// system commands fill only the leading fields and leave the rest at their defaults.
struct Received {
    ULONG msg = 0;
    USHORT value = 0;   // command value or system command
    USHORT source = 0;  // CMDSRC_
    int popups_shown = 0;
    bool bar_highlighted = false;
    bool by_pointer = false;  // mp2's high word: the mouse chose it
};

// Global because a window procedure is a plain function with no fixture object to write to. SetUp
// empties it before each test.
std::vector<Received> at_client;  // WM_COMMAND and WM_CLOSE, as the client saw them

bool highlighted(const Rect& item) {
    return Menus::highlighted(item);
}
int popups_shown() {
    return Menus::popups_shown();
}

// Walks the bar from item 0 until the position query returns nothing, which marks the end of the
// items, so it needs no item count.
bool any_bar_item_highlighted() {
    for (size_t index = 0;; ++index) {
        std::optional<Rect> rect = pm::win::menu_item_rect_on_desktop(Menus::the_bar, index);
        if (!rect) return false;
        if (highlighted(*rect)) return true;
    }
}

// Stands in for an application's client window. WM_COMMAND ends here, while WM_CLOSE is noted and
// then passed on, because the default procedure answers it by posting WM_QUIT and the message loop
// would not end without that.
MRESULT EXPENTRY client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_COMMAND:
            // The popup count and the bar highlight are sampled here, inside the handler. Asking
            // after the loop has ended could not show whether the menu was already gone when the
            // command arrived.
            at_client.push_back({msg, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), popups_shown(),
                                 any_bar_item_highlighted(), SHORT2FROMMP(mp2) != 0});
            return nullptr;
        case WM_CLOSE: at_client.push_back({msg}); break;
        // TRUE asks the system to fill the background with the window colour, so the client needs
        // no painting of its own.
        case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);
        default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Keeps arrival order and leaves out WM_CLOSE, so a test can count commands however its window was
// closed.
std::vector<Received> commands() {
    std::vector<Received> list;
    for (const Received& received : at_client)
        if (received.msg == WM_COMMAND) list.push_back(received);
    return list;
}

// ---- Fixture --------------------------------------------------------------------------------

class MenuWindowTest : public Menus {
protected:
    MenuWindowTest() : Menus(resource_table(), client_proc) {}
    void SetUp() override {
        at_client.clear();
        Menus::SetUp();
    }
    // WM_SYSCOMMAND posted to the frame: the system command and its source.
    std::vector<Received> system_commands() {
        // Only posted messages count. A WM_SYSCOMMAND that a test sends directly, as the maximised
        // case below does, is not taken for one that the menu produced.
        std::vector<Received> list;
        for (const auto& record : recorder.records())
            if (record.kind == pm::win::TraceKind::Posted && record.msg == WM_SYSCOMMAND)
                list.push_back({record.msg, SHORT1FROMMP(record.mp1), SHORT1FROMMP(record.mp2)});
        return list;
    }

    Recorder recorder;
};

// ---- Mouse ----------------------------------------------------------------------------------

TEST_F(MenuWindowTest, ClickingACommandPostsOneCommandOnceTheMenuIsGone) {
    open_frame(kMessagesMenu);
    click(bar, 0);
    // The pull-down has no window until the click on the bar has been handled, so everything that
    // asks for pull_down() has to wait for a later step.
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        EXPECT_TRUE(highlighted(item(bar, 0)));
        click(pull_down(), 0);
    });
    run();
    std::vector<Received> received = commands();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].value, 101);
    EXPECT_EQ(received[0].source, CMDSRC_MENU);
    EXPECT_TRUE(received[0].by_pointer);
    EXPECT_EQ(received[0].popups_shown, 0) << "the pull-down was still shown when the command arrived";
    EXPECT_FALSE(received[0].bar_highlighted)
        << "the bar still showed its highlight when the command arrived";
}

TEST_F(MenuWindowTest, PressDragReleaseChoosesTheItemUnderThePointer) {
    open_frame(kMessagesMenu);
    Point start = centre(item(bar, 0));
    // The button goes down and stays down. The pull-down must open on the press alone, since the
    // next step looks up its second item before any release.
    the_host->mouse_down(start.x, start.y);
    then([&] {
        Point target = centre(item(pull_down(), 1));
        the_host->mouse_move(target.x, target.y);
        the_host->mouse_up(target.x, target.y);
    });
    run();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].value, 102);
}

TEST_F(MenuWindowTest, APlainClickKeepsThePullDownOpenAndAClickOutsideEndsItWithoutCommand) {
    open_frame(kMessagesMenu);
    click(bar, 0);
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "a plain click on the bar item keeps its pull-down open";
        // This point lies 10 pixels inside the bottom right corner of the 800 by 600 desktop and
        // must stay clear of the frame, or the click would land on a window.
        the_host->click(790, 590);  // the bare desktop
    });
    then([&] {
        EXPECT_EQ(popups_shown(), 0);
        EXPECT_FALSE(any_bar_item_highlighted());
        Point start = centre(item(bar, 0));  // press, drag away, release over nothing
        the_host->mouse_down(start.x, start.y);
        the_host->mouse_move(790, 590);
        the_host->mouse_up(790, 590);
    });
    then([&] { EXPECT_EQ(popups_shown(), 0) << "a drag released over nothing ends menu mode"; });
    run();
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuWindowTest, SeparatorsAndDisabledItemsAreNeverChosenByClicks) {
    open_frame(kStylesMenu);
    click(bar, 0);
    // The two clicks are separate steps, and the second looks up the pull-down afresh, so it also
    // depends on the first click having left the menu open.
    then([&] { click(pull_down(), 1); });
    then([&] { click(pull_down(), 2); });
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "clicking a separator or a disabled item keeps the menu open";
        EXPECT_FALSE(highlighted(item(pull_down(), 1)));
        EXPECT_FALSE(highlighted(item(pull_down(), 2)));
        // The first Escape closes the pull-down and the second leaves the bar, so menu mode is
        // over before the window closes.
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuWindowTest, HoverMovesBetweenPullDownsAndOpensCascades) {
    open_frame(kStylesMenu);
    click(bar, 0);
    then([&] {
        // No button is held here: the earlier click left File's pull-down open, and from then on
        // moving over the bar is enough to switch to another one.
        Point edit = centre(item(bar, 1));
        the_host->mouse_move(edit.x, edit.y);
    });
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        // The x position tells which pull-down is open: its first item starts 2 pixels to the
        // right of the left edge of the bar item it belongs to.
        EXPECT_EQ(item(pull_down(), 0).x, item(bar, 1).x + 2) << "Edit's pull-down opens under Edit";
        Point file = centre(item(bar, 0));
        the_host->mouse_move(file.x, file.y);
    });
    then([&] {
        // File's pull-down is open again by now, so index 3 is its Cascade item. Read one step
        // earlier, pull_down() would still have been Edit's, which has only two items.
        Point cascade_item = centre(item(pull_down(), 3));
        the_host->mouse_move(cascade_item.x, cascade_item.y);
    });
    then([&] {
        // ASSERT returns from the lambda only. If it fails, the rest of this step is skipped, but
        // the message loop and the checks after run() still go on.
        ASSERT_NE(cascade(), NULLHANDLE) << "pointing at a cascade item opens its cascade";
        EXPECT_EQ(popups_shown(), 2);
        EXPECT_TRUE(highlighted(item(pull_down(), 3)));
        click(cascade(), 1);
    });
    run();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].value, 205);
}

TEST_F(MenuWindowTest, HoverOverTheBarWithoutAPullDownOnlyMovesTheHighlight) {
    open_frame(kStylesMenu);
    // F10 enters the bar without opening anything, which is the state this test needs. A click
    // would open a pull-down, and hovering would then open the next one.
    key(Key::F10);
    then([&] {
        Point edit = centre(item(bar, 1));
        the_host->mouse_move(edit.x, edit.y);
    });
    then([&] {
        EXPECT_EQ(popups_shown(), 0);
        EXPECT_TRUE(highlighted(item(bar, 1)));
        EXPECT_FALSE(highlighted(item(bar, 0)));
        key(Key::F10);
    });
    run();
    EXPECT_TRUE(commands().empty());
}

// ---- Keyboard -------------------------------------------------------------------------------

TEST_F(MenuWindowTest, F10ArrowsAndEnterChooseFromThePullDown) {
    open_frame(kMessagesMenu);
    key(Key::F10);
    then([&] {
        EXPECT_EQ(popups_shown(), 0) << "F10 highlights the bar without opening a pull-down";
        EXPECT_TRUE(highlighted(item(bar, 0)));
        // This Down only opens the pull-down with item 0 highlighted. The Down in the next step
        // moves to item 1, which is why Enter gives 102 and not 101.
        key(Key::Down);
    });
    then([&] {
        ASSERT_NE(pull_down(), NULLHANDLE);
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        key(Key::Down);
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 1)));
        EXPECT_FALSE(highlighted(item(pull_down(), 0)));
        key(Key::Enter);
    });
    run();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].value, 102);
    EXPECT_EQ(commands()[0].popups_shown, 0);
    EXPECT_FALSE(commands()[0].by_pointer) << "chosen with the keyboard";
}

TEST_F(MenuWindowTest, AltMnemonicOpensTheItemAndLettersChooseInIt) {
    open_frame(kMessagesMenu);
    letter('q', pm::host::ModAlt);  // matches nothing: no menu mode
    then([&] {
        EXPECT_FALSE(any_bar_item_highlighted());
        // The template has a capital M and the key is a small m, so this also checks that
        // mnemonics ignore case. The P below is typed without Alt, as the pull-down is already
        // open.
        letter('m', pm::host::ModAlt);
    });
    then([&] {
        ASSERT_NE(pull_down(), NULLHANDLE);
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        letter('P');
    });
    run();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].value, 102);
}

TEST_F(MenuWindowTest, SharedMnemonicsCycleAndABarCommandIsChosenAtOnce) {
    open_frame(kStylesMenu);
    // Alt+E matches Edit at index 1 and Extras at index 2. The first E highlights 1 and the next
    // moves to 2, then one Enter opens Extras and another chooses its only item, 401.
    letter('e', pm::host::ModAlt);
    then([&] {
        EXPECT_EQ(popups_shown(), 0) << "a shared mnemonic only highlights";
        EXPECT_TRUE(highlighted(item(bar, 1)));
        letter('e');
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(bar, 2)));
        key(Key::Enter);
    });
    then([&] {
        ASSERT_NE(pull_down(), NULLHANDLE);
        key(Key::Enter);
    });
    // Run has no pull-down, so a single unshared mnemonic both finds and chooses it. Its 130 must
    // come after the 401 of the first menu.
    then([&] { letter('r', pm::host::ModAlt); });
    run();
    std::vector<Received> received = commands();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].value, 401);
    EXPECT_EQ(received[1].value, 130);
}

TEST_F(MenuWindowTest, EscapeClosesOneLevelAtATime) {
    open_frame(kMessagesMenu);
    // The three keys are scripted together because nothing between them needs checking: F10 enters
    // the bar, Down opens the pull-down and Escape closes it again.
    key(Key::F10);
    key(Key::Down);
    key(Key::Escape);
    then([&] {
        EXPECT_EQ(popups_shown(), 0);
        EXPECT_TRUE(highlighted(item(bar, 0))) << "back on the bar, its item still highlighted";
        key(Key::Escape);
    });
    then([&] {
        EXPECT_FALSE(any_bar_item_highlighted());
        // Whether this Enter really did nothing shows only at the end, where the list of commands
        // must be empty.
        key(Key::Enter);  // menu mode is over: Enter chooses nothing
        key(Key::Alt);    // a lone Alt enters the bar ...
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(bar, 0)));
        key(Key::Alt);  // ... and leaves it
    });
    then([&] { EXPECT_FALSE(any_bar_item_highlighted()); });
    run();
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuWindowTest, ArrowsSkipSeparatorsAndDisabledItems) {
    open_frame(kStylesMenu);
    key(Key::F10);
    key(Key::Down);
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        // From item 0 the next item that can be chosen is 3, as 1 is the separator and 2 is
        // disabled. Up in the next step has to skip the same two on its way back to 0.
        key(Key::Down);
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 3))) << "Down skips the separator and the disabled item";
        EXPECT_FALSE(highlighted(item(pull_down(), 1)));
        EXPECT_FALSE(highlighted(item(pull_down(), 2)));
        key(Key::Up);
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        key(Key::F10);
    });
    run();
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuWindowTest, RightAndLeftOpenAndCloseCascadesAndMoveAlongTheBar) {
    open_frame(kStylesMenu);
    key(Key::F10);
    key(Key::Down);
    key(Key::Right);  // Open has no cascade and no column to go to: Edit's pull-down
    then([&] {
        EXPECT_EQ(item(pull_down(), 0).x, item(bar, 1).x + 2);
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        key(Key::Left);  // back to File's
    });
    then([&] {
        EXPECT_EQ(item(pull_down(), 0).x, item(bar, 0).x + 2);
        // Four Ups lead from item 0 to Cascade: 0 wraps to 6, then 5, 4 and 3. Both bitmap items
        // count as stops, so a change to the File menu changes the number of keys needed.
        key(Key::Up);  // wraps to Exit
        key(Key::Up);  // the missing bitmap still is an item
        key(Key::Up);
        key(Key::Up);  // Cascade
        key(Key::Right);
    });
    then([&] {
        ASSERT_NE(cascade(), NULLHANDLE);
        EXPECT_TRUE(highlighted(item(cascade(), 0)));
        EXPECT_TRUE(highlighted(item(pull_down(), 3)));
        key(Key::Left);
    });
    then([&] {
        EXPECT_EQ(cascade(), NULLHANDLE) << "Left in a cascade closes it";
        EXPECT_EQ(popups_shown(), 1);
        EXPECT_TRUE(highlighted(item(pull_down(), 3)));
        key(Key::Enter);  // opens the cascade again
    });
    then([&] {
        ASSERT_NE(cascade(), NULLHANDLE);
        // Reopening the cascade starts at its item 0 again, so one Down reaches item 1 and Enter
        // gives 205.
        key(Key::Down);
        key(Key::Enter);
    });
    run();
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].value, 205);
}

// ---- System menu ----------------------------------------------------------------------------

TEST_F(MenuWindowTest, SystemMenuCloseReachesTheClientAsWmClose) {
    open_frame(kMessagesMenu);
    // Alt+Space opens the system menu. The blank is passed as the character of the key as well.
    key(Key::Space, pm::host::ModAlt, ' ');
    then([&] {
        ASSERT_NE(pm::win::open_submenu_window(system_menu), NULLHANDLE);
        EXPECT_EQ(WinSendMsg(pm::win::open_submenu_window(system_menu), MM_QUERYITEMCOUNT, nullptr, nullptr),
                  MRFROMSHORT(7));
        letter('c');
    });
    run();  // ends by the WM_QUIT that the client's default procedure posts
    // Exactly one entry means that Close reached the client as WM_CLOSE alone, with no WM_COMMAND
    // beside it. The count below then checks that the menu posted one SC_CLOSE on the way.
    ASSERT_EQ(at_client.size(), 1u);
    EXPECT_EQ(at_client[0].msg, ULONG(WM_CLOSE));
    int closes = 0;
    for (const Received& command : system_commands())
        if (command.value == SC_CLOSE && command.source == CMDSRC_MENU) ++closes;
    EXPECT_EQ(closes, 1);
}

TEST_F(MenuWindowTest, DoubleClickOnTheSystemMenuButtonCloses) {
    open_frame(kMessagesMenu);
    // Item 0 of the system menu is the button in the title bar, not the first command of its
    // pull-down.
    Point button = centre(item(system_menu, 0));
    the_host->double_click(button.x, button.y);
    run();
    ASSERT_FALSE(at_client.empty());
    EXPECT_EQ(at_client[0].msg, ULONG(WM_CLOSE));
    EXPECT_EQ(popups_shown(), 0);
}

// Which system commands Down walks through, from the first enabled one, as the frame allows.
struct SystemMenuCase {
    const char* name;
    ULONG flags;
    // Maximises the frame before the menu is opened, because which commands are enabled depends on
    // that state.
    bool maximize_first;
    // The last entry repeats the first, so each walk also proves that Down wraps round.
    std::vector<size_t> walk;  // 0 Restore, 1 Move, 2 Size, 3 Minimize, 4 Maximize, 6 Close
};

TEST_F(MenuWindowTest, SystemCommandsAreEnabledAsTheFrameAllows) {
    // A normal frame starts at 1, since there is nothing to restore, and jumps from 4 to 6.
    // Without sizing border and buttons only Move and Close remain. When maximised, Restore,
    // Minimize and Close are left, giving 0, 3, 6 and back to 0.
    const std::vector<SystemMenuCase> cases = {
        {"normal standard frame", kStandardFlags, false, {1, 2, 3, 4, 6, 1}},
        {"no buttons, no sizing border",
         FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_DLGBORDER,
         false,
         {1, 6, 1}},
        {"maximised", kStandardFlags, true, {0, 3, 6, 0}},
    };
    for (const SystemMenuCase& test : cases) {
        SCOPED_TRACE(test.name);
        open_frame(kMessagesMenu, test.flags);
        // Sent and not posted, so the frame is already maximised when the scripted Alt+Space is
        // handled.
        if (test.maximize_first)
            WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MAXIMIZE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        key(Key::Space, pm::host::ModAlt, ' ');
        for (size_t index : test.walk) {
            // The index is captured by value because the step runs in the message loop further
            // down, when this loop variable no longer exists.
            then([this, index] {
                HWND commands_menu = pm::win::open_submenu_window(system_menu);
                ASSERT_NE(commands_menu, NULLHANDLE);
                EXPECT_TRUE(highlighted(item(commands_menu, index))) << "expected item " << index;
                key(Key::Down);
            });
        }
        then([&] {
            key(Key::Escape);
            key(Key::Escape);
        });
        // Queued behind all the steps above, so the window closes only after the walk is finished.
        // The client's default handling of WM_CLOSE posts WM_QUIT, which makes WinGetMsg return
        // FALSE and ends the loop below.
        the_host->then([this](HeadlessHost&) { WinPostMsg(frame, WM_CLOSE, nullptr, nullptr); });
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
        // WM_CLOSE ends the loop but leaves the frame in existence, so it is destroyed here and
        // the next case starts with a new one.
        WinDestroyWindow(frame);
    }
}

// ---- Loading and placing --------------------------------------------------------------------

TEST_F(MenuWindowTest, WinLoadMenuReplacesTheBarAndRefusesBadTemplates) {
    open_frame(kMessagesMenu);
    ASSERT_NE(bar, NULLHANDLE);
    EXPECT_EQ(WinSendMsg(bar, MM_QUERYITEMCOUNT, nullptr, nullptr), MRFROMSHORT(1));
    // The capture spans three failing loads: the damaged menu twice and the missing one once.
    // Together they may print a single line, so the repeat and the missing menu must both stay
    // silent.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinLoadMenu(frame, NULLHANDLE, kBrokenMenu), NULLHANDLE);
    // Has to follow the failed call directly, since asking for the last error also clears it.
    // ERRORIDERROR strips the severity, leaving the bare code to compare.
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_RESOURCE_FORMAT);
    EXPECT_EQ(WinLoadMenu(frame, NULLHANDLE, kBrokenMenu), NULLHANDLE);
    EXPECT_EQ(WinLoadMenu(frame, NULLHANDLE, kMissingMenu), NULLHANDLE);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1)
        << "said once, and only of the damaged one: " << said;
    EXPECT_NE(said.find(": the menu resource 3 is damaged and was not loaded\n"), std::string::npos) << said;
    EXPECT_EQ(WinLoadMenu(NULLHANDLE, NULLHANDLE, kStylesMenu), NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), bar) << "a failed load leaves the menu alone";

    // After the refused loads a good one still has to work. From here on the handle in bar refers
    // to a destroyed window, and only styles may be used.
    HWND styles = WinLoadMenu(frame, NULLHANDLE, kStylesMenu);
    ASSERT_NE(styles, NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), styles);
    EXPECT_FALSE(WinIsWindow(hab, bar)) << "the old bar is replaced";
    EXPECT_EQ(WinSendMsg(styles, MM_QUERYITEMCOUNT, nullptr, nullptr), MRFROMSHORT(5));
    EXPECT_EQ(WinQueryWindow(styles, QW_OWNER), frame);

    // The second way to make a menu: the template goes to WinCreateWindow as control data, without
    // a resource or WinLoadMenu.
    std::vector<uint8_t> bytes = rc::write_menu(messages_menu());
    HWND made = WinCreateWindow(frame, WC_MENU, "", 0, 0, 0, 100, 20, frame, HWND_TOP, 77, bytes.data(),
                                nullptr);
    EXPECT_NE(made, NULLHANDLE);
    EXPECT_EQ(WinSendMsg(made, MM_QUERYITEMCOUNT, nullptr, nullptr), MRFROMSHORT(1));
    // The same template was accepted just above, so the changed first byte is what makes the
    // second creation fail.
    bytes[0] = 30;  // shorter than its own items
    EXPECT_EQ(
        WinCreateWindow(frame, WC_MENU, "", 0, 0, 0, 100, 20, frame, HWND_TOP, 78, bytes.data(), nullptr),
        NULLHANDLE);
}

TEST_F(MenuWindowTest, BitmapItemsShowTheirBitmapAndAMissingOneAnEmptyBox) {
    open_frame(kStylesMenu);
    click(bar, 0);
    then([&] {
        snapshot("styles_file");
        pm::gfx::Image desktop = the_host->snapshot_desktop();
        // Counts pure white pixels inside a rectangle, with the right and bottom edges excluded.
        // The test works only while the menu itself paints no pure white in these items, as the
        // missing bitmap's box must count 0.
        auto white_pixels = [&](const Rect& rect) {
            int count = 0;
            for (int y = rect.y; y < rect.bottom(); ++y)
                for (int x = rect.x; x < rect.right(); ++x)
                    if (desktop.at(x, y) == pm::gfx::rgb(0xFF, 0xFF, 0xFF)) ++count;
            return count;
        };
        Rect paper = item(pull_down(), 4), missing = item(pull_down(), 5);
        EXPECT_GT(white_pixels(paper), 40) << "the sheet of paper is drawn";
        EXPECT_EQ(white_pixels(missing), 0);
        // An item whose bitmap can't be found must still take up room, or it could not be seen or
        // pointed at.
        EXPECT_GT(missing.height, 4);
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
}

TEST_F(MenuWindowTest, PullDownsStayOnTheDesktop) {
    open_frame(kStylesMenu);
    SWP where{};
    WinQueryWindowPos(frame, &where);
    // Window positions count from the bottom left here. With a frame 400 wide and 300 high, x is
    // 460 and y is -240, so its right edge lies at 860, 60 past the desktop, and its top edge only
    // 60 above the bottom. The zero sizes are ignored because only SWP_MOVE is given.
    WinSetWindowPos(frame, HWND_TOP, 800 - where.cx + 60, 60 - where.cy, 0, 0,
                    SWP_MOVE);  // bar near the bottom right
    letter('h', pm::host::ModAlt);
    then([&] {
        for (const auto& window : the_host->windows()) {
            // The frame itself hangs over the edges of the desktop by design, so only the popups
            // are held to the limits.
            if (window.role != pm::host::WindowRole::Popup) continue;
            EXPECT_GE(window.x, 0);
            EXPECT_LE(window.x + window.width, 800);
            EXPECT_LE(window.y + window.height, 600);
            // Host coordinates count down from the top, so the popup's lower edge being at or
            // above the top of the Help item means it opened upwards.
            EXPECT_LE(window.y + window.height, item(bar, 4).y) << "no room below the bar: it opens above";
        }
        // Without this the loop above could pass without having looked at a single popup.
        EXPECT_EQ(popups_shown(), 1);
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
}

TEST_F(MenuWindowTest, SnapshotsOfOpenMenus) {
    open_frame(kStylesMenu);
    // Resource 1 is the tick pointer from the table above. The frame gets it as its icon before
    // the first picture is taken.
    HPTR icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 1);
    WinSendMsg(frame, WM_SETICON, MPFROMLONG(icon), nullptr);
    click(bar, 0);
    then([&] {
        Point cascade_item = centre(item(pull_down(), 3));
        the_host->mouse_move(cascade_item.x, cascade_item.y);
    });
    then([&] {
        snapshot("styles_cascade");
        // Three levels are open, so three Escapes are needed: for the cascade, the pull-down and
        // the bar. Only then does Alt+Space start afresh with the system menu.
        key(Key::Escape);
        key(Key::Escape);
        key(Key::Escape);
        key(Key::Space, pm::host::ModAlt, ' ');
    });
    then([&] {
        snapshot("system_menu");
        EXPECT_EQ(popups_shown(), 1);
        key(Key::Escape);
        key(Key::Escape);
        // F10 highlights File, Right moves on to Edit while no pull-down is open, and Down opens
        // Edit's for the last picture.
        key(Key::F10);
        key(Key::Right);
        key(Key::Down);
    });
    then([&] {
        snapshot("edit_pull_down");
        key(Key::F10);
    });
    run();
    EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace pm::test
