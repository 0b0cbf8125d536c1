// The menu's messages: what its owner hears while the menu is in use (WM_INITMENU,
// WM_MENUSELECT, WM_MENUEND, then the command), and the MM_ messages that change and query
// items, on the real window core and the headless host.
//
// Sequences are tables of what the frame's client receives, in order; the frame passes the
// menu's notifications on to it. Pictures of checked and greyed items are written into the
// build directory (menu_snapshots/) for the eye.
#include <gtest/gtest.h>

#include <pm.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/headless/headless_host.h"
#include "pmwin/menu_draw.h"
#include "pmwin/menu_window.h"
#include "pmwin/resources.h"

namespace {

using pm::gfx::Point;
using pm::gfx::Rect;
using pm::host::HeadlessHost;
using pm::host::Key;

// ---- A menu template in the binary format ---------------------------------------------------

struct Item {
    uint16_t style = MIS_TEXT, attribute = 0, id = 0;
    std::string text;
    std::vector<Item> submenu;
};

Item command(const char* text, uint16_t id, uint16_t attribute = 0) { return {MIS_TEXT, attribute, id, text, {}}; }
Item submenu(const char* text, uint16_t id, std::vector<Item> items) {
    return {MIS_TEXT | MIS_SUBMENU, 0, id, text, std::move(items)};
}

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

std::vector<uint8_t> menu_template(const std::vector<Item>& items) {
    std::vector<uint8_t> out(4, 0);
    put16(out, 437);
    put16(out, 4);
    put16(out, uint16_t(items.size()));
    for (const Item& item : items) {
        put16(out, item.style);
        put16(out, item.attribute);
        put16(out, item.id);
        if (!(item.style & MIS_SEPARATOR)) out.insert(out.end(), item.text.c_str(), item.text.c_str() + item.text.size() + 1);
        if (item.style & MIS_SUBMENU) {
            std::vector<uint8_t> nested = menu_template(item.submenu);
            out.insert(out.end(), nested.begin(), nested.end());
        }
    }
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(out.size() >> (8 * i));
    return out;
}

// File: 0 Open, 1 Save, 2 Cascade (Inner 204, Other 205), 3 Wrap (no dismiss), 4 Exit.
// Edit: 0 Undo, 1 Help (MIS_HELP).
constexpr uint16_t kFile = 100, kOpen = 201, kSave = 202, kCascade = 203, kInner = 204, kOther = 205, kWrap = 206,
                   kExit = 207, kEdit = 110, kUndo = 301, kHelp = 302;
constexpr uint16_t kMenu = 1;

std::vector<Item> test_menu() {
    return {submenu("~File", kFile,
                    {command("~Open", kOpen), command("~Save\tCtrl+S", kSave),
                     submenu("~Cascade", kCascade, {command("~Inner", kInner), command("O~ther", kOther)}),
                     command("~Wrap", kWrap, MIA_NODISMISS), command("E~xit", kExit)}),
            submenu("~Edit", kEdit, {command("~Undo", kUndo), {MIS_TEXT | MIS_HELP, 0, kHelp, "~Help", {}}})};
}

const std::vector<PmBoundResource>& resource_table() {
    static const auto bytes = menu_template(test_menu());
    static const std::vector<PmBoundResource> table = {{RT_MENU, kMenu, 0, 0, bytes.data(), uint32_t(bytes.size())}};
    return table;
}

// ---- What the owner receives ----------------------------------------------------------------

struct Heard {
    ULONG msg = 0;
    USHORT id = 0;
    USHORT flag = 0;  // WM_MENUSELECT: TRUE when the item is chosen
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    const char* name = heard.msg == WM_INITMENU   ? "WM_INITMENU"
                       : heard.msg == WM_MENUSELECT ? "WM_MENUSELECT"
                       : heard.msg == WM_MENUEND    ? "WM_MENUEND"
                       : heard.msg == WM_COMMAND    ? "WM_COMMAND"
                       : heard.msg == WM_HELP       ? "WM_HELP"
                                                    : "?";
    return out << name << "(" << heard.id << (heard.msg == WM_MENUSELECT ? heard.flag ? ", TRUE" : ", FALSE" : "") << ")";
}

HeadlessHost* the_host = nullptr;
HWND the_bar = NULLHANDLE;
std::vector<Heard> heard;
std::vector<HWND> menus_heard;  // mp2 of each notification, in the same order
std::vector<int> popups_at;     // pull-downs shown when each message came
USHORT refuse_choice = 0;       // WM_MENUSELECT(id, TRUE) answered FALSE
std::function<void(HWND menu, USHORT id)> on_init_menu;
std::function<void(USHORT id, USHORT chosen)> on_menu_select;

int popups_shown() {
    int count = 0;
    for (const auto& window : the_host->windows())
        if (window.role == pm::host::WindowRole::Popup && window.shown_on_desktop()) ++count;
    return count;
}

MRESULT EXPENTRY client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_COMMAND:
    case WM_HELP:
        heard.push_back({msg, SHORT1FROMMP(mp1), msg == WM_MENUSELECT ? SHORT2FROMMP(mp1) : USHORT(0)});
        menus_heard.push_back(msg == WM_COMMAND || msg == WM_HELP ? NULLHANDLE : HWNDFROMMP(mp2));
        popups_at.push_back(popups_shown());
        if (msg == WM_INITMENU && on_init_menu) on_init_menu(HWNDFROMMP(mp2), SHORT1FROMMP(mp1));
        if (msg == WM_MENUSELECT && on_menu_select) on_menu_select(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        if (msg == WM_MENUSELECT && SHORT2FROMMP(mp1) && SHORT1FROMMP(mp1) == refuse_choice) return MRFROMLONG(FALSE);
        if (msg == WM_COMMAND || msg == WM_HELP) return nullptr;
        break;
    case WM_ERASEBACKGROUND: return MRFROMLONG(TRUE);
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

Point centre(const Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

constexpr pm::gfx::Color kHighlight = pm::win::menu_colors::highlight;

class MenuMessagesTest : public ::testing::Test {
public:
    void SetUp() override {
        auto host = std::make_unique<HeadlessHost>(800, 600);
        the_host = host.get();
        pm::host::install(std::move(host));
        pm::res::override_table(resource_table().data(), uint32_t(resource_table().size()));
        heard.clear();
        menus_heard.clear();
        popups_at.clear();
        refuse_choice = 0;
        on_init_menu = nullptr;
        on_menu_select = nullptr;
        hab = WinInitialize(0);
        ASSERT_NE(hab, NULLHANDLE);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "MenuMessagesClient", client_proc, CS_SIZEREDRAW, 0);
        ULONG flags = 0x0C3F;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "MenuMessagesClient", "Menu messages", 0,
                                   NULLHANDLE, kMenu, &client);
        ASSERT_NE(frame, NULLHANDLE);
        bar = the_bar = WinWindowFromID(frame, FID_MENU);
        ASSERT_NE(bar, NULLHANDLE);
    }

    void TearDown() override {
        on_init_menu = nullptr;
        on_menu_select = nullptr;
        if (frame && WinIsWindow(hab, frame)) WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        pm::res::override_table(nullptr, 0);
    }

    void run() {
        the_host->set_end_of_script(pm::host::EndOfScript::CloseWindow);
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
    }

    static Rect item(HWND menu, size_t index) {
        std::optional<Rect> rect = pm::win::menu_item_rect_on_desktop(menu, index);
        EXPECT_TRUE(rect.has_value()) << "no item " << index;
        return rect.value_or(Rect{});
    }
    static HWND pull_down() { return pm::win::open_submenu_window(the_bar); }
    static HWND cascade() { return pm::win::open_submenu_window(pull_down()); }
    static bool highlighted(const Rect& rect) {
        pm::gfx::Image desktop = the_host->snapshot_desktop();
        return desktop.at(rect.x + 2, rect.y + rect.height / 2) == kHighlight;
    }
    void click(HWND menu, size_t index) {
        Point p = centre(item(menu, index));
        the_host->click(p.x, p.y);
    }
    void key(Key key, uint8_t modifiers = 0, char character = 0) { the_host->key(key, modifiers, uint32_t(character)); }
    void then(std::function<void()> check) {
        the_host->then([check](HeadlessHost&) { check(); });
    }
    void snapshot(const std::string& name) {
        std::filesystem::create_directories(std::string(TAMSEL_BINARY_DIR) + "/menu_snapshots");
        std::string error;
        std::string path = std::string(TAMSEL_BINARY_DIR) + "/menu_snapshots/" + name + ".png";
        EXPECT_TRUE(pm::gfx::write_png(path, the_host->snapshot_desktop(), error)) << error;
    }
    // The handle of the pull-down that item `id` opens, as MM_QUERYITEM gives it.
    HWND submenu_of(USHORT id) const {
        MENUITEM info{};
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&info))));
        return info.hwndSubMenu;
    }

    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND frame = NULLHANDLE, client = NULLHANDLE, bar = NULLHANDLE;
};

using H = Heard;

// ---- What the owner hears -------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    std::function<void(MenuMessagesTest&)> script;
    std::vector<Heard> expected;
};

TEST_F(MenuMessagesTest, TheOwnerHearsTheMenuInUseInOrder) {
    const std::vector<SequenceCase> cases = {
        {"F10, Down, Down, Enter",
         [](MenuMessagesTest& t) {
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Down);
             t.key(Key::Enter);
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kFile, FALSE}, H{WM_INITMENU, kFile},
          H{WM_MENUSELECT, kOpen, FALSE}, H{WM_MENUSELECT, kSave, FALSE}, H{WM_MENUSELECT, kSave, TRUE},
          H{WM_MENUEND, kFile}, H{WM_MENUEND, FID_MENU}, H{WM_COMMAND, kSave}}},
        {"click File, click Open",
         [](MenuMessagesTest& t) {
             t.click(t.bar, 0);
             t.then([&t] { t.click(pull_down(), 0); });
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kFile, FALSE}, H{WM_INITMENU, kFile},
          H{WM_MENUSELECT, kOpen, FALSE}, H{WM_MENUSELECT, kOpen, TRUE}, H{WM_MENUEND, kFile},
          H{WM_MENUEND, FID_MENU}, H{WM_COMMAND, kOpen}}},
        {"Esc twice leaves without a command",
         [](MenuMessagesTest& t) {
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Escape);
             t.key(Key::Escape);
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kFile, FALSE}, H{WM_INITMENU, kFile},
          H{WM_MENUSELECT, kOpen, FALSE}, H{WM_MENUEND, kFile}, H{WM_MENUEND, FID_MENU}}},
        {"a cascade ends innermost first",
         [](MenuMessagesTest& t) {
             t.key(Key::Character, pm::host::ModAlt, 'f');
             t.key(Key::Character, 0, 'c');
             t.key(Key::Character, 0, 't');
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kFile, FALSE}, H{WM_INITMENU, kFile},
          H{WM_MENUSELECT, kOpen, FALSE}, H{WM_MENUSELECT, kCascade, FALSE}, H{WM_INITMENU, kCascade},
          H{WM_MENUSELECT, kInner, FALSE}, H{WM_MENUSELECT, kOther, FALSE}, H{WM_MENUSELECT, kOther, TRUE},
          H{WM_MENUEND, kCascade}, H{WM_MENUEND, kFile}, H{WM_MENUEND, FID_MENU}, H{WM_COMMAND, kOther}}},
        {"Right moves to the next pull-down",
         [](MenuMessagesTest& t) {
             t.key(Key::F10);
             t.key(Key::Down);
             t.key(Key::Right);
             t.key(Key::F10);
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kFile, FALSE}, H{WM_INITMENU, kFile},
          H{WM_MENUSELECT, kOpen, FALSE}, H{WM_MENUEND, kFile}, H{WM_MENUSELECT, kEdit, FALSE},
          H{WM_INITMENU, kEdit}, H{WM_MENUSELECT, kUndo, FALSE}, H{WM_MENUEND, kEdit}, H{WM_MENUEND, FID_MENU}}},
        {"a MIS_HELP item sends WM_HELP",
         [](MenuMessagesTest& t) {
             t.key(Key::Character, pm::host::ModAlt, 'e');
             t.key(Key::Character, 0, 'h');
         },
         {H{WM_INITMENU, FID_MENU}, H{WM_MENUSELECT, kEdit, FALSE}, H{WM_INITMENU, kEdit},
          H{WM_MENUSELECT, kUndo, FALSE}, H{WM_MENUSELECT, kHelp, FALSE}, H{WM_MENUSELECT, kHelp, TRUE},
          H{WM_MENUEND, kEdit}, H{WM_MENUEND, FID_MENU}, H{WM_HELP, kHelp}}},
    };
    for (const SequenceCase& test : cases) {
        SCOPED_TRACE(test.name);
        heard.clear();
        test.script(*this);
        the_host->then([this](HeadlessHost&) { WinPostMsg(frame, WM_CLOSE, nullptr, nullptr); });
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
        EXPECT_EQ(heard, test.expected);
    }
}

TEST_F(MenuMessagesTest, NotificationsCarryTheLevelsLastingHandlesAndComeBeforeThePullDownShows) {
    key(Key::F10);
    key(Key::Down);
    key(Key::Enter);
    run();
    ASSERT_GE(heard.size(), 4u);
    HWND file = submenu_of(kFile);
    ASSERT_NE(file, NULLHANDLE);
    EXPECT_NE(file, bar);
    EXPECT_EQ(menus_heard[0], bar) << "WM_INITMENU of the bar names the bar";
    EXPECT_EQ(menus_heard[1], bar);
    EXPECT_EQ(menus_heard[2], file) << "WM_INITMENU of File names the handle MM_QUERYITEM gives";
    EXPECT_EQ(popups_at[2], 0) << "the pull-down is shown only once WM_INITMENU is answered";
    EXPECT_EQ(menus_heard[3], file);
    EXPECT_EQ(popups_at[3], 1);
    EXPECT_EQ(submenu_of(kFile), file) << "the handle lasts";
}

TEST_F(MenuMessagesTest, ARefusedChoiceSendsNoCommandAndKeepsTheMenuOpen) {
    refuse_choice = kOpen;
    click(bar, 0);
    then([&] { click(pull_down(), 0); });
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "still open after the refusal";
        EXPECT_TRUE(highlighted(item(pull_down(), 0)));
        click(pull_down(), 1);
    });
    run();
    std::vector<Heard> tail(heard.end() - 6, heard.end());
    EXPECT_EQ(tail, (std::vector<Heard>{H{WM_MENUSELECT, kOpen, TRUE}, H{WM_MENUSELECT, kSave, FALSE},
                                        H{WM_MENUSELECT, kSave, TRUE}, H{WM_MENUEND, kFile},
                                        H{WM_MENUEND, FID_MENU}, H{WM_COMMAND, kSave}}));
}

TEST_F(MenuMessagesTest, ANoDismissItemSendsItsCommandWhileTheMenuStaysOpen) {
    on_menu_select = [](USHORT, USHORT) {};
    click(bar, 0);
    then([&] { click(pull_down(), 3); });
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
    auto command = std::find(heard.begin(), heard.end(), H{WM_COMMAND, kWrap});
    ASSERT_NE(command, heard.end());
    EXPECT_EQ(popups_at[size_t(command - heard.begin())], 1) << "the command came while the pull-down was open";
    EXPECT_EQ(heard.back(), (H{WM_MENUEND, FID_MENU}));
}

TEST_F(MenuMessagesTest, TheProgramMovesTheHighlightAndChoosesDuringMenuMode) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) { return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2)); };
    key(Key::F10);
    key(Key::Down);
    then([&] {
        EXPECT_EQ(send(bar, MM_QUERYSELITEMID, MPFROM2SHORT(0, FALSE)), kFile);
        EXPECT_EQ(send(bar, MM_QUERYSELITEMID, MPFROM2SHORT(0, TRUE)), kOpen) << "the deepest open level";
        EXPECT_TRUE(send(bar, MM_SELECTITEM, MPFROM2SHORT(kExit, TRUE), MPFROM2SHORT(0, FALSE)));
        EXPECT_FALSE(send(bar, MM_SELECTITEM, MPFROM2SHORT(kInner, TRUE), MPFROM2SHORT(0, FALSE)))
            << "the cascade is not open";
        EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(kExit, TRUE), MPFROMSHORT(MIA_HILITED)), ULONG(MIA_HILITED));
    });
    then([&] {
        WinUpdateWindow(pull_down());  // the script's next step may come before the loop paints
        EXPECT_TRUE(highlighted(item(pull_down(), 4)));
        EXPECT_FALSE(highlighted(item(pull_down(), 0)));
        EXPECT_TRUE(send(bar, MM_SELECTITEM, MPFROM2SHORT(kSave, TRUE), MPFROM2SHORT(0, TRUE)));  // and dismiss
    });
    run();
    std::vector<Heard> tail(heard.end() - 6, heard.end());
    EXPECT_EQ(tail, (std::vector<Heard>{H{WM_MENUSELECT, kExit, FALSE}, H{WM_MENUSELECT, kSave, FALSE},
                                        H{WM_MENUSELECT, kSave, TRUE}, H{WM_MENUEND, kFile}, H{WM_MENUEND, FID_MENU},
                                        H{WM_COMMAND, kSave}}));
}

// ---- Attributes the user sees -----------------------------------------------------------------

TEST_F(MenuMessagesTest, DisabledItemsAreShownGreyedSkippedByKeysAndRefusedToClicks) {
    EXPECT_TRUE(WinEnableMenuItem(bar, kSave, FALSE)) << "found in the pull-down from the bar";
    EXPECT_TRUE(WinCheckMenuItem(bar, kOpen, TRUE));
    EXPECT_FALSE(WinIsMenuItemEnabled(bar, kSave));
    EXPECT_TRUE(WinIsMenuItemChecked(bar, kOpen));
    EXPECT_FALSE(WinIsMenuItemValid(bar, kSave));
    EXPECT_TRUE(WinIsMenuItemValid(bar, kInner));
    key(Key::F10);
    key(Key::Down);
    then([&] {
        snapshot("checked_and_greyed");
        pm::gfx::Image desktop = the_host->snapshot_desktop();
        auto count = [&](const Rect& rect, pm::gfx::Color colour) {
            int found = 0;
            for (int y = rect.y; y < rect.bottom(); ++y)
                for (int x = rect.x; x < rect.right(); ++x) found += desktop.at(x, y) == colour;
            return found;
        };
        Rect save = item(pull_down(), 1), open = item(pull_down(), 0), exit = item(pull_down(), 4);
        EXPECT_EQ(count(save, pm::win::menu_colors::text), 0) << "greyed: no black left";
        EXPECT_GT(count(save, pm::win::menu_colors::disabled_text), 10);
        Rect open_mark{open.x, open.y, 12, open.height}, exit_mark{exit.x, exit.y, 12, exit.height};  // left of the text
        EXPECT_GT(count(open_mark, pm::win::menu_colors::highlight_text), 6) << "a check mark, white on the highlight";
        EXPECT_EQ(count(exit_mark, pm::win::menu_colors::text), 0) << "no mark on an unchecked item";
        key(Key::Down);  // skips Save
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 2)));
        key(Key::Character, 0, 's');  // Save's mnemonic: refused
        click(pull_down(), 1);        // refused: no command, the menu stays
    });
    then([&] {
        EXPECT_EQ(popups_shown(), 1);
        EXPECT_FALSE(highlighted(item(pull_down(), 1)));
        WinEnableMenuItem(bar, kSave, TRUE);  // enabled again while shown
        click(pull_down(), 1);
    });
    run();
    std::vector<Heard> commands;
    for (const Heard& h : heard)
        if (h.msg == WM_COMMAND || (h.msg == WM_MENUSELECT && h.id == kSave)) commands.push_back(h);
    EXPECT_EQ(commands, (std::vector<Heard>{H{WM_MENUSELECT, kSave, FALSE}, H{WM_MENUSELECT, kSave, TRUE},
                                            H{WM_COMMAND, kSave}}));
}

TEST_F(MenuMessagesTest, WhatTheOwnerChangesInWmInitMenuIsWhatThePullDownFirstShows) {
    on_init_menu = [](HWND menu, USHORT id) {
        if (id != kFile) return;
        WinCheckMenuItem(menu, kExit, TRUE);
        WinEnableMenuItem(menu, kOpen, FALSE);
        MENUITEM added{MIT_END, MIS_TEXT, 0, 299, NULLHANDLE, 0};
        WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&added), MPFROMP("A ~much longer item than the others"));
    };
    key(Key::F10);
    key(Key::Down);
    then([&] {
        snapshot("changed_in_initmenu");
        ASSERT_EQ(LONGFROMMR(WinSendMsg(pull_down(), MM_QUERYITEMCOUNT, nullptr, nullptr)), 6u);
        EXPECT_TRUE(highlighted(item(pull_down(), 1))) << "the first item that can be chosen, Open being disabled";
        Rect added = item(pull_down(), 5);
        EXPECT_GT(added.width, 150) << "laid out with the new item";
        key(Key::Up);
    });
    then([&] {
        EXPECT_TRUE(highlighted(item(pull_down(), 5)));
        key(Key::Enter);
    });
    run();
    EXPECT_EQ(heard.back(), (H{WM_COMMAND, 299}));
}

// ---- Owners that do the unexpected ------------------------------------------------------------

TEST_F(MenuMessagesTest, AnOwnerThatEndsOrDestroysTheMenuWhileTold) {
    on_menu_select = [this](USHORT id, USHORT chosen) {
        if (id == kSave && !chosen) WinSendMsg(bar, MM_ENDMENUMODE, nullptr, nullptr);
        if (id == kOpen && chosen) WinDestroyWindow(bar);
    };
    key(Key::F10);
    key(Key::Down);
    key(Key::Down);  // Save highlighted: the owner ends menu mode
    then([&] {
        EXPECT_EQ(popups_shown(), 0);
        key(Key::F10);
        key(Key::Down);
        key(Key::Enter);  // Open chosen: the owner destroys the whole bar
    });
    then([&] { EXPECT_EQ(popups_shown(), 0); });
    run();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), H{WM_COMMAND, kOpen}), 0);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), NULLHANDLE);
}

TEST_F(MenuMessagesTest, AnOwnerThatDeletesTheOpenPullDownsItemsWhileTold) {
    on_menu_select = [this](USHORT id, USHORT) {
        if (id == kInner) WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, TRUE), nullptr);
    };
    key(Key::Character, pm::host::ModAlt, 'f');
    key(Key::Character, 0, 'c');  // opens the cascade, Inner highlighted: the cascade item goes
    then([&] {
        EXPECT_EQ(popups_shown(), 1) << "the cascade went with its item";
        EXPECT_EQ(LONGFROMMR(WinSendMsg(pull_down(), MM_QUERYITEMCOUNT, nullptr, nullptr)), 4u);
        key(Key::Escape);
        key(Key::Escape);
    });
    run();
    EXPECT_EQ(heard.back(), (H{WM_MENUEND, FID_MENU}));
}

// ---- Items changed and queried ------------------------------------------------------------------

TEST_F(MenuMessagesTest, QueriesFindItemsOnTheirLevelOrInSubmenusWhenAsked) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) { return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2)); };
    struct Case {
        const char* name;
        ULONG msg;
        MPARAM mp1, mp2;
        ULONG expected;
    };
    const USHORT none = USHORT(MIT_NONE);
    const Case cases[] = {
        {"position on the bar", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kEdit, FALSE), nullptr, 1},
        {"position in a pull-down, not looked for", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kSave, FALSE), nullptr, none},
        {"position in a pull-down, looked for", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kSave, TRUE), nullptr, 1},
        {"position in a cascade", MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kOther, TRUE), nullptr, 1},
        {"id from position", MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), nullptr, kEdit},
        {"id from the last position", MM_ITEMIDFROMPOSITION, MPFROMSHORT(MIT_LAST), nullptr, kEdit},
        {"id from a position past the end", MM_ITEMIDFROMPOSITION, MPFROMSHORT(2), nullptr, USHORT(MIT_ERROR)},
        {"text length, submenus searched", MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(kSave), nullptr, 12},
        {"attributes under a mask", MM_QUERYITEMATTR, MPFROM2SHORT(kWrap, TRUE), MPFROMSHORT(0xFFFF), MIA_NODISMISS},
        {"valid", MM_ISITEMVALID, MPFROM2SHORT(kOther, TRUE), nullptr, TRUE},
        {"valid, not looked for", MM_ISITEMVALID, MPFROM2SHORT(kOther, FALSE), nullptr, FALSE},
        {"no highlight outside menu mode", MM_QUERYSELITEMID, MPFROM2SHORT(0, TRUE), nullptr, none},
        {"no selecting outside menu mode", MM_SELECTITEM, MPFROM2SHORT(kFile, FALSE), nullptr, FALSE},
    };
    for (const Case& test : cases) EXPECT_EQ(send(bar, test.msg, test.mp1, test.mp2), test.expected) << test.name;

    char text[8] = "xxxxxxx";
    EXPECT_EQ(send(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(kSave, sizeof text), text), 7u);
    EXPECT_STREQ(text, "~Save\tC") << "cut to the buffer, ended by a zero";
    MENUITEM info{};
    ASSERT_TRUE(send(bar, MM_QUERYITEM, MPFROM2SHORT(kCascade, TRUE), &info));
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
    EXPECT_GT(rect.xLeft, 0);
    EXPECT_EQ(rect.yBottom, 0);
    EXPECT_EQ(rect.yTop, where.cy) << "a bar item is as high as the bar, lower-left origin";
}

TEST_F(MenuMessagesTest, ItemsAreInsertedSetRenamedAndDeleted) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) { return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2)); };
    HWND file = submenu_of(kFile);
    MENUITEM first{0, MIS_TEXT, 0, 250, NULLHANDLE, 7};
    EXPECT_EQ(send(file, MM_INSERTITEM, &first, const_cast<char*>("~New")), 0u);
    MENUITEM line{MIT_END, MIS_SEPARATOR, 0, 251, NULLHANDLE, 0};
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
    EXPECT_TRUE(send(bar, MM_SETITEM, MPFROM2SHORT(0, TRUE), &info));
    EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(250, TRUE), MPFROMSHORT(MIA_CHECKED | MIA_DISABLED)),
              ULONG(MIA_CHECKED | MIA_DISABLED));
    EXPECT_TRUE(send(bar, MM_SETITEMATTR, MPFROM2SHORT(250, TRUE), MPFROM2SHORT(MIA_DISABLED, 0)));
    EXPECT_EQ(send(bar, MM_QUERYITEMATTR, MPFROM2SHORT(250, TRUE), MPFROMSHORT(0xFFFF)), ULONG(MIA_CHECKED));

    HWND cascade_handle = submenu_of(kCascade);
    EXPECT_EQ(send(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, FALSE)), 2u) << "not on the bar: nothing goes";
    EXPECT_EQ(send(bar, MM_DELETEITEM, MPFROM2SHORT(kCascade, TRUE)), 6u) << "items left in File";
    EXPECT_FALSE(WinIsWindow(hab, cascade_handle)) << "a deleted submenu goes with its item";
    EXPECT_EQ(send(bar, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kInner, TRUE)), ULONG(USHORT(MIT_NONE)));

    HWND edit = submenu_of(kEdit);
    EXPECT_EQ(send(bar, MM_REMOVEITEM, MPFROM2SHORT(kEdit, FALSE)), 1u);
    ASSERT_TRUE(WinIsWindow(hab, edit)) << "a removed submenu stays a menu of its own";
    EXPECT_EQ(send(edit, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0)), kUndo);
    MENUITEM back{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, kEdit, edit, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &back, const_cast<char*>("~Edit")), 1u) << "and can be put back";
    EXPECT_EQ(submenu_of(kEdit), edit);
    EXPECT_EQ(send(bar, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(kUndo, TRUE)), 0u);
    MENUITEM self{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 400, bar, 0};
    EXPECT_EQ(send(bar, MM_INSERTITEM, &self, const_cast<char*>("Loop")), ULONG(USHORT(MIT_ERROR)))
        << "a menu cannot hold itself";
    EXPECT_EQ(send(bar, MM_INSERTITEM, nullptr, nullptr), ULONG(USHORT(MIT_ERROR)));
}

// A menu built by a program: a pull-down made empty and filled through its handle, and a
// menu window of its own put in as a cascade; the user opens both and chooses.
TEST_F(MenuMessagesTest, AMenuBuiltByTheProgramWorksForTheUser) {
    auto send = [](HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr) { return LONGFROMMR(WinSendMsg(menu, msg, mp1, mp2)); };
    MENUITEM tools{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 600, NULLHANDLE, 0};
    ASSERT_EQ(send(bar, MM_INSERTITEM, &tools, const_cast<char*>("~Tools")), 2u);
    HWND tools_menu = submenu_of(600);
    ASSERT_NE(tools_menu, NULLHANDLE);
    MENUITEM hammer{MIT_END, MIS_TEXT, 0, 601, NULLHANDLE, 0};
    send(tools_menu, MM_INSERTITEM, &hammer, const_cast<char*>("~Hammer"));
    HWND more = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(more, NULLHANDLE);
    MENUITEM saw{MIT_END, MIS_TEXT, 0, 603, NULLHANDLE, 0};
    send(more, MM_INSERTITEM, &saw, const_cast<char*>("~Saw"));
    MENUITEM more_item{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 602, more, 0};
    ASSERT_EQ(send(tools_menu, MM_INSERTITEM, &more_item, const_cast<char*>("~More")), 1u);
    EXPECT_EQ(submenu_of(602), more) << "the menu put in keeps its handle";
    HWND loaded = WinLoadMenu(HWND_DESKTOP, NULLHANDLE, kMenu);  // a menu of its own, from the resource
    ASSERT_NE(loaded, NULLHANDLE);
    EXPECT_FALSE(WinIsWindowVisible(loaded));
    EXPECT_EQ(WinQueryWindow(loaded, QW_OWNER), NULLHANDLE);
    MENUITEM again{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 604, loaded, 0};
    ASSERT_EQ(send(tools_menu, MM_INSERTITEM, &again, const_cast<char*>("~Again")), 2u);
    EXPECT_EQ(send(loaded, MM_QUERYITEMCOUNT, nullptr), 2u);
    EXPECT_EQ(WinQueryWindow(loaded, QW_OWNER), bar) << "now part of the bar's menu";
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
    EXPECT_EQ(heard.back(), (H{WM_COMMAND, 603}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), H{WM_INITMENU, 602}), heard.end());
}

}  // namespace
