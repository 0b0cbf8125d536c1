// Modal dialogs: WinDlgBox builds the window from a template and runs it until it is
// dismissed, WinDismissDlg ends it, WinDefDlgProc closes it on WM_CLOSE and turns Enter and Esc
// into commands. Each test installs its own dialog template and drives the dialog with a
// scripted user on a fresh headless desktop.
#include <gtest/gtest.h>
#include <pm.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "layouts.h"
#include "pmwin/core.h"
#include "pmwin/resources.h"
#include "window_fixture.h"

namespace {

using pm::host::HeadlessHost;
using pm::host::Key;

constexpr USHORT kDialogId = 7;
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON;
constexpr ULONG kStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_SIZEBORDER;

// A template holding only the dialog window: a frame at (x, y, cx, cy) dialog units with the
// given creation flags as its control data.
std::vector<uint8_t> dialog_template(const char* title, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    rc::DialogItemSource frame;
    frame.text = title;
    frame.style = kStyle;
    frame.x = x;
    frame.y = y;
    frame.cx = cx;
    frame.cy = cy;
    frame.id = 100;
    frame.control_data = std::vector<uint8_t>{uint8_t(kFrameFlags), uint8_t(kFrameFlags >> 8),
                                              uint8_t(kFrameFlags >> 16), uint8_t(kFrameFlags >> 24)};
    std::optional<std::vector<uint8_t>> bytes = rc::write_dialog(frame);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

// What the dialog procedure under test does; set per test.
struct Behaviour {
    std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> on_message;
    std::vector<ULONG> commands;  // command values of the WM_COMMANDs the procedure received
    HWND dialog = NULLHANDLE;
};
Behaviour* behaviour = nullptr;

MRESULT EXPENTRY TestDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    behaviour->dialog = hwnd;
    if (msg == WM_COMMAND) behaviour->commands.push_back(SHORT1FROMMP(mp1));
    if (behaviour->on_message) {
        if (MRESULT result = behaviour->on_message(hwnd, msg, mp1, mp2)) return result;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class DialogTest : public pm::test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fail_when_stuck("the dialog");
        behaviour = &dialog;
        use_template(dialog_template("Test dialog", 14, 65, 267, 98));
    }
    void TearDown() override {
        WindowTest::TearDown();
        pm::res::override_table(nullptr, 0);
        behaviour = nullptr;
    }
    void use_template(std::vector<uint8_t> bytes) {
        template_bytes = std::move(bytes);
        table[0] = {RT_DIALOG, kDialogId, 0, 0, template_bytes.data(), uint32_t(template_bytes.size())};
        pm::res::override_table(table, 1);
    }
    ULONG run(PVOID params = nullptr) {
        return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDialogProc, NULLHANDLE, kDialogId, params);
    }

    Behaviour dialog;
    std::vector<uint8_t> template_bytes;
    PmBoundResource table[1]{};
};

// Posted to the dialog by tests that end it from inside: mp1 is the dismissal value.
constexpr ULONG WM_TEST_DISMISS = WM_USER + 1;

MRESULT dismiss_on_request(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_TEST_DISMISS) WinDismissDlg(hwnd, LONGFROMMP(mp1));
    return nullptr;
}

TEST_F(DialogTest, BuildsTheWindowFromTheTemplateAndShowsItAfterInitialisation) {
    struct Seen {
        MPARAM mp1 = MPFROMLONG(0xDEAD), mp2 = nullptr;
        bool visible = true;
        SWP position{};
        HWND title = 0, menu = 0, client = 0, minmax = 0;
    } seen;
    int params = 0;
    std::vector<pm::host::VirtualWindow> shown;
    dialog.on_message = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            seen = {mp1,
                    mp2,
                    bool(WinIsWindowVisible(hwnd)),
                    {},
                    WinWindowFromID(hwnd, FID_TITLEBAR),
                    WinWindowFromID(hwnd, FID_MENU),
                    WinWindowFromID(hwnd, FID_CLIENT),
                    WinWindowFromID(hwnd, FID_MINMAX)};
            WinQueryWindowPos(hwnd, &seen.position);
        }
        if (msg == WM_ACTIVATE && SHORT1FROMMP(mp1)) {
            EXPECT_TRUE(WinIsWindowVisible(hwnd));
            shown = desktop->windows();
            WinPostMsg(hwnd, WM_TEST_DISMISS, MPFROMLONG(42), nullptr);
        }
        return dismiss_on_request(hwnd, msg, mp1, mp2);
    };
    EXPECT_EQ(run(&params), 42u);

    const pm::gfx::Font& font = pm::win::system_font();
    int unit_x = font.average_char_width(), unit_y = font.height();
    EXPECT_EQ(seen.mp1, nullptr);
    EXPECT_EQ(seen.mp2, &params);
    EXPECT_FALSE(seen.visible);
    EXPECT_EQ(seen.position.x, 14 * unit_x / 4);
    EXPECT_EQ(seen.position.y, 65 * unit_y / 8);
    EXPECT_EQ(seen.position.cx, 267 * unit_x / 4);
    EXPECT_EQ(seen.position.cy, 98 * unit_y / 8);
    EXPECT_NE(seen.title, NULLHANDLE);
    EXPECT_NE(seen.minmax, NULLHANDLE);
    EXPECT_EQ(seen.menu, NULLHANDLE);
    EXPECT_EQ(seen.client, NULLHANDLE);
    EXPECT_FALSE(WinIsWindow(hab, dialog.dialog)) << "destroyed before WinDlgBox returns";
    EXPECT_TRUE(desktop->windows().empty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Test dialog");
    EXPECT_TRUE(shown[0].shown_on_desktop());
    EXPECT_EQ(shown[0].width, seen.position.cx);
}

// How the user or the procedure ends a dialog whose procedure leaves everything to the
// default, and what WinDlgBox then returns.
TEST_F(DialogTest, EndingsAndTheirResults) {
    struct Case {
        const char* name;
        std::function<void(HeadlessHost&)> script;
        ULONG result;
        std::vector<ULONG> commands;  // WM_COMMANDs the procedure saw
    };
    const Case cases[] = {
        {"Enter", [](HeadlessHost& d) { d.key(Key::Enter); }, DID_OK, {DID_OK}},
        {"Esc", [](HeadlessHost& d) { d.key(Key::Escape); }, DID_CANCEL, {DID_CANCEL}},
        {"Alt+F4", [](HeadlessHost& d) { d.key(Key::F4, pm::host::ModAlt); }, DID_CANCEL, {}},
        {"host close", [](HeadlessHost& d) { d.close_window(); }, DID_CANCEL, {}},
        {"a command", [](HeadlessHost&) {}, 77, {77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Behaviour fresh;
        behaviour = &fresh;
        fresh.on_message = [&c](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
            if (msg == WM_INITDLG && !std::strcmp(c.name, "a command"))
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(77), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            if (msg == WM_COMMAND && SHORT1FROMMP(mp1) <= DID_CANCEL) {
                EXPECT_EQ(SHORT1FROMMP(mp2), CMDSRC_ACCELERATOR);
            }
            return nullptr;
        };
        c.script(*desktop);
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(fresh.commands, c.commands);
        EXPECT_FALSE(WinIsWindow(hab, fresh.dialog));
    }
}

// A procedure that consumes every command (as TAMSEL12's does) still closes: WM_CLOSE ends the
// dialog by itself, never by way of a WM_COMMAND.
TEST_F(DialogTest, ConsumedCommandsKeepItOpenAndCloseStillEndsIt) {
    dialog.on_message = [](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        return msg == WM_COMMAND ? MRFROMLONG(TRUE) : nullptr;
    };
    desktop->key(Key::Enter);
    desktop->key(Key::Escape);
    desktop->then([this](HeadlessHost&) { EXPECT_TRUE(WinIsWindowVisible(dialog.dialog)); });
    desktop->key(Key::F4, pm::host::ModAlt);
    EXPECT_EQ(run(), ULONG(DID_CANCEL));
    EXPECT_EQ(dialog.commands, (std::vector<ULONG>{DID_OK, DID_CANCEL}));
}

TEST_F(DialogTest, QuitDuringTheDialogEndsItAndStaysForTheOuterLoop) {
    dialog.on_message = [](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == WM_INITDLG) WinPostMsg(NULLHANDLE, WM_QUIT, nullptr, nullptr);
        return nullptr;
    };
    EXPECT_EQ(run(), ULONG(DID_ERROR));
    EXPECT_FALSE(WinIsWindow(hab, dialog.dialog));
    QMSG message{};
    EXPECT_FALSE(WinGetMsg(hab, &message, NULLHANDLE, 0, 0));
    EXPECT_EQ(message.msg, ULONG(WM_QUIT));
}

TEST_F(DialogTest, DismissedWhileInitialisingIsNeverShown) {
    int shows = 0;
    dialog.on_message = [&shows](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
        if (msg == WM_INITDLG) {
            EXPECT_TRUE(WinDismissDlg(hwnd, 5));
        }
        if (msg == WM_SHOW && SHORT1FROMMP(mp1)) ++shows;
        return nullptr;
    };
    EXPECT_EQ(run(), 5u);
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(desktop->windows().empty());
}

TEST_F(DialogTest, FrameMessagesReachTheFrameThroughTheDefault) {
    HPTR icon_seen = 0;
    dialog.on_message = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_INITDLG) {
            WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(0x1234), nullptr);
            icon_seen = HPTR(LONGFROMMR(WinSendMsg(hwnd, WM_QUERYICON, nullptr, nullptr)));
            WinDismissDlg(hwnd, 1);
        }
        return dismiss_on_request(hwnd, msg, mp1, mp2);
    };
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(icon_seen, HPTR(0x1234));
}

TEST_F(DialogTest, FailuresReturnTheErrorValueAndCreateNothing) {
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDialogProc, NULLHANDLE, kDialogId + 1, nullptr),
              ULONG(DID_ERROR));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, kDialogId, nullptr),
              ULONG(DID_ERROR));
    EXPECT_EQ(WinDlgBox(0x7777, HWND_DESKTOP, TestDialogProc, NULLHANDLE, kDialogId, nullptr),
              ULONG(DID_ERROR));

    std::vector<uint8_t> truncated = dialog_template("Test dialog", 0, 0, 10, 10);
    truncated.resize(truncated.size() - 3);
    truncated[0] = uint8_t(truncated.size());  // the length word says what is left
    truncated[1] = uint8_t(truncated.size() >> 8);
    use_template(truncated);
    EXPECT_EQ(run(), ULONG(DID_ERROR));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_RESOURCE_FORMAT);
    EXPECT_EQ(dialog.dialog, NULLHANDLE) << "the procedure was never called";
    EXPECT_TRUE(desktop->windows().empty());

    EXPECT_FALSE(WinDismissDlg(NULLHANDLE, 1));
    EXPECT_FALSE(WinDismissDlg(0x7777, 1));
    EXPECT_EQ(WinDefDlgProc(0x7777, WM_CLOSE, nullptr, nullptr), nullptr);
}

// A template's size is only numbers: the dialog window, whose framebuffer is as large as it is,
// is bounded by twice the desktop, its lower-left corner where the template puts it. A
// control as large inside it costs nothing and keeps its size.
TEST_F(DialogTest, AHugeTemplateSizeIsBoundedByTheDesktop) {
    std::vector<uint8_t> huge = dialog_template("Huge", 0, 0, 32767, 32767);
    use_template(huge);
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDialogProc, NULLHANDLE, kDialogId, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    SWP position{};
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &position));
    ASSERT_EQ(position.cx, 2 * desktop_width);  // before it is shown and its framebuffer made
    ASSERT_EQ(position.cy, 2 * desktop_height);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, 0);
    HWND big = WinCreateWindow(hwnd, WC_STATIC, "", 0, 0, 0, 32767, 32767, hwnd, HWND_TOP, 5, nullptr,
                               nullptr);
    ASSERT_TRUE(WinQueryWindowPos(big, &position));
    EXPECT_EQ(position.cx, 32767) << "a child has no framebuffer of its own";
    EXPECT_TRUE(WinShowWindow(hwnd, TRUE));
    ASSERT_EQ(desktop->windows().size(), 1u);
    EXPECT_EQ(desktop->windows()[0].width, 2 * desktop_width);
    EXPECT_TRUE(WinDestroyWindow(hwnd));
}

TEST_F(DialogTest, DismissingAWindowThatIsNoDialogFails) {
    ULONG flags = FCF_TITLEBAR;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Frame", 0, NULLHANDLE, 0,
                                    nullptr);
    ASSERT_NE(frame, NULLHANDLE);
    EXPECT_FALSE(WinDismissDlg(frame, 1));
    EXPECT_TRUE(WinIsWindowVisible(frame));
    WinDestroyWindow(frame);
}

// A modal dialog keeps its owner from the user: clicks on the owner's client and title bar
// while the dialog runs reach neither (they bring the dialog forward), the owner is disabled
// for that time and active again afterwards, and then its client takes clicks again. The
// table is what the owner's frame and client receive, in order.
MRESULT EXPENTRY OwnerClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(DialogTest, WhileTheDialogRunsItsOwnerTakesNoInput) {
    ASSERT_TRUE(WinRegisterClass(hab, "OwnerClient", OwnerClientProc, 0, 0));
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "OwnerClient", "Owner", 0, NULLHANDLE, 0,
                                    &client);
    ASSERT_NE(frame, NULLHANDLE);
    // To the right of the dialog, which the template puts near the desktop's left edge.
    WinSetWindowPos(frame, HWND_TOP, 640, 200, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    auto point_in = [](HWND hwnd) {
        pm::gfx::Rect r = pm::win::rect_on_desktop(pm::win::window_from_handle(hwnd));
        return std::pair{r.x + r.width / 2, r.y + r.height / 2};
    };
    auto click_in = [&](HWND hwnd) {
        desktop->then([&, hwnd](HeadlessHost& d) {
            auto [x, y] = point_in(hwnd);
            d.click(x, y);
        });
    };
    HWND title = WinWindowFromID(frame, FID_TITLEBAR);
    int dialogs_seen = 0;
    dialog.on_message = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == WM_INITDLG) ++dialogs_seen;
        return nullptr;
    };
    click_in(client);
    desktop->then([&, title](HeadlessHost& d) {
        auto [x, y] = point_in(title);
        d.double_click(x, y);  // would maximise the owner
    });
    desktop->then([&](HeadlessHost&) {
        EXPECT_FALSE(WinIsWindowEnabled(frame));
        EXPECT_TRUE(WinIsWindowEnabled(dialog.dialog));
        EXPECT_EQ(pm::win::active_window(), dialog.dialog) << "the click brought the dialog forward";
    });
    desktop->key(Key::Enter);

    pm::test::Recorder recorder;
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client, TestDialogProc, NULLHANDLE, kDialogId, nullptr), ULONG(DID_OK));
    EXPECT_TRUE(WinIsWindowEnabled(frame));
    click_in(client);
    desktop->then([&](HeadlessHost&) { WinPostMsg(NULLHANDLE, WM_QUIT, nullptr, nullptr); });
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

    const ULONG watched[] = {WM_ENABLE,        WM_ACTIVATE,   WM_BUTTON1DOWN, WM_BUTTON1UP,
                             WM_BUTTON1DBLCLK, WM_SYSCOMMAND, WM_CLOSE,       WM_COMMAND};
    auto received = pm::test::records_where(recorder.records(), [&](const pm::win::TraceRecord& r) {
        bool entered = r.kind == pm::win::TraceKind::Sent || r.kind == pm::win::TraceKind::Posted ||
                       r.kind == pm::win::TraceKind::Dispatched;
        return entered && (r.hwnd == frame || r.hwnd == client || r.hwnd == title) &&
               std::find(std::begin(watched), std::end(watched), r.msg) != std::end(watched);
    });
    using pm::test::dispatched;
    using pm::test::sent;
    EXPECT_TRUE(pm::test::sequence_matches(
        received,
        {
            sent(WM_ENABLE).to(frame).with(MPFROMSHORT(FALSE)),    // the dialog starts: its owner is disabled
            sent(WM_ACTIVATE).to(frame).with(MPFROMSHORT(FALSE)),  // and the dialog is active
            sent(WM_ENABLE).to(frame).with(MPFROMSHORT(TRUE)),     // the dialog ended
            sent(WM_ACTIVATE).to(frame).with(MPFROMSHORT(TRUE)),
            dispatched(WM_BUTTON1DOWN).to(client),  // the click after it
            dispatched(WM_BUTTON1UP).to(client),
        }));
    EXPECT_EQ(dialogs_seen, 1);
    SWP position;
    WinQueryWindowPos(frame, &position);
    EXPECT_FALSE(position.fl & SWP_MAXIMIZE);
    WinDestroyWindow(frame);
}

}  // namespace
