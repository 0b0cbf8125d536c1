// TAMSEL11's real entry routine on the headless desktop, with a scripted user, in virtual
// time: what the user hears and sees for "~Send message" and "~Post message", and how the
// program ends.
#include <algorithm>

#include "pmwin/core.h"
#include "tamsel11.h"
#include "window_fixture.h"

extern "C++" int tamsel11_main(void);
extern HWND hwndFrame;

namespace pm::test {
namespace {

// A fresh headless desktop per test: the test queues its script (command(), keys), then run()
// adds Alt+F4 and runs the program to its end.
class Tamsel11Test : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desktop->wait_ms(100);
    }
    // A command as the menu delivers it: posted to the frame, which hands it to the client.
    void command(ULONG mp1) {
        desktop->then([mp1](HeadlessHost&) {
            WinPostMsg(hwndFrame, WM_COMMAND, MPFROMLONG(mp1), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        });
        desktop->wait_ms(100);
    }
    int run() {
        desktop->key(Key::F4, host::ModAlt);
        return tamsel11_main();
    }
    std::vector<host::TitleRecord> demo_titles() {
        std::vector<host::TitleRecord> titles;
        for (const auto& title : desktop->titles())
            if (title.title.rfind("This", 0) == 0) titles.push_back(title);
        return titles;
    }
    // The sweep: 99 tones of 10 ms, 10 to 990 Hz, back to back from `start`.
    void expect_sweep(size_t first, uint64_t start) {
        auto tones = desktop->tones();
        ASSERT_GE(tones.size(), first + 99);
        for (size_t i = 0; i < 99; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tones[first + i].frequency_hz, (i + 1) * 10);
            EXPECT_EQ(tones[first + i].duration_ms, 10u);
            EXPECT_EQ(tones[first + i].start_us, start + i * 10'000);
        }
    }
    void expect_titles(size_t first, uint64_t start) {
        static const char* const texts[] = {"This", "This is", "This is a", "This is a test"};
        auto titles = demo_titles();
        ASSERT_GE(titles.size(), first + 4);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(titles[first + i].title, texts[i]);
            EXPECT_EQ(titles[first + i].time_us, start + i * 500'000) << texts[i];
        }
    }
};

TEST_F(Tamsel11Test, SendPlaysTheWholeSweepBeforeTheFirstTitle) {
    command(IDM_SEND);
    EXPECT_EQ(run(), TRUE);
    auto tones = desktop->tones();
    ASSERT_EQ(tones.size(), 99u);
    uint64_t start = tones.front().start_us;
    expect_sweep(0, start);
    expect_titles(0, start + 990'000);  // "This" at 990 ms, then every 500 ms
}

TEST_F(Tamsel11Test, PostStepsTheTitleFirstAndPlaysTheSweepOnceTheLoopFetchesIt) {
    command(IDM_POST);
    EXPECT_EQ(run(), TRUE);
    auto titles = demo_titles();
    ASSERT_EQ(titles.size(), 4u);
    uint64_t start = titles.front().time_us;
    expect_titles(0, start);
    expect_sweep(0, start + 1'500'000);  // right behind "This is a test"
}

// Keys typed ahead while the program is busy follow the focus the keys before them moved:
// Alt+M opens the menu, and the S read from the display in the same batch chooses "~Send
// message" instead of going to the window that had the keyboard before.
TEST_F(Tamsel11Test, KeysTypedAheadGoWhereTheKeysBeforeThemMovedTheFocus) {
    desktop->key(Key::Character, host::ModAlt, 'm');
    desktop->key_typed_ahead(Key::Character, 0, 's');
    desktop->wait_ms(100);
    EXPECT_EQ(run(), TRUE);
    EXPECT_EQ(desktop->tones().size(), 99u) << "the S chose Send";
}

TEST_F(Tamsel11Test, ASecondCommandReplaysFromTheFirstTitle) {
    command(IDM_POST);
    command(IDM_SEND);
    EXPECT_EQ(run(), TRUE);
    auto titles = demo_titles();
    ASSERT_EQ(titles.size(), 8u);
    EXPECT_EQ(titles[4].title, "This");
    auto tones = desktop->tones();
    ASSERT_EQ(tones.size(), 198u);
    expect_sweep(99, tones[99].start_us);
    expect_titles(4, tones[99].start_us + 990'000);
}

TEST_F(Tamsel11Test, OnlyTheLowHalfOfTheCommandCounts) {
    command(0xABCD0000u | IDM_SEND);  // high half set: still "~Send message"
    command(103);                     // not a command of the program
    command(IDM_SEND << 16);          // the command in the high half only
    EXPECT_EQ(run(), TRUE);
    EXPECT_EQ(desktop->tones().size(), 99u);
    EXPECT_EQ(demo_titles().size(), 4u);
}

TEST_F(Tamsel11Test, CommandsGoToTheDefaultProcedureAndTheBackgroundIsTheFrames) {
    Recorder recorder;
    command(IDM_SEND);
    command(103);
    desktop->then([](HeadlessHost&) {
        HWND client = WinWindowFromID(hwndFrame, FID_CLIENT);
        EXPECT_TRUE(WinSendMsg(client, WM_ERASEBACKGROUND, nullptr, nullptr));
        EXPECT_TRUE(WinSendMsg(client, WM_USER + 1, MPFROMLONG(7), MPFROMLONG(9)) == nullptr);  // sweep again
    });
    EXPECT_EQ(run(), TRUE);
    int commands_defaulted = 0, erase_defaulted = 0, beeps_defaulted = 0;
    for (const auto& r : recorder.records()) {
        if (r.kind != win::TraceKind::DefWindow) continue;
        commands_defaulted += r.msg == WM_COMMAND;
        erase_defaulted += r.msg == WM_ERASEBACKGROUND;
        beeps_defaulted += r.msg == WM_USER + 1;
    }
    EXPECT_EQ(commands_defaulted, 2) << "both commands, acted on or not";
    EXPECT_EQ(erase_defaulted, 0);
    EXPECT_EQ(beeps_defaulted, 2) << "after each sweep";
    EXPECT_EQ(desktop->tones().size(), 198u);
}

// At rest after either demonstration, the frame on the screen shows its title bar in active
// colours with the last title written in it, just as a repaint of the whole frame draws it: the
// frame's own repaint after the command, which covers the title bar, must not leave it blank.
TEST_F(Tamsel11Test, TheTitleBarShowsTheLastTitleAfterEitherDemonstration) {
    for (USHORT demonstration : {IDM_SEND, IDM_POST}) {
        SCOPED_TRACE(demonstration);
        SetUp();
        command(demonstration);
        desktop->then([](HeadlessHost& host) {
            host::HostWindowId window = host.windows().front().id;
            gfx::Image at_rest = host.snapshot(window);
            SWP title{};
            WinQueryWindowPos(WinWindowFromID(hwndFrame, FID_TITLEBAR), &title);
            int top = at_rest.height - int(title.y + title.cy), bar = 0, text = 0;
            for (int y = top; y < top + int(title.cy); ++y)
                for (int x = int(title.x); x < int(title.x + title.cx); ++x)
                    ++(at_rest.at(x, y) == win::color::active_title ? bar : text);
            EXPECT_GT(bar, int(title.cx * title.cy) / 2) << "the bar in the active colour";
            EXPECT_GT(text, 100) << "\"This is a test\" written on it";
            WinInvalidateRect(hwndFrame, nullptr, TRUE);
            WinUpdateWindow(hwndFrame);
            EXPECT_TRUE(host.snapshot(window).pixels == at_rest.pixels) << "as a full repaint draws it";
        });
        EXPECT_EQ(run(), TRUE);
    }
}

TEST_F(Tamsel11Test, ClosingTearsDownFrameThenQueueThenAnchorBlock) {
    Recorder recorder;
    EXPECT_EQ(run(), TRUE);
    std::vector<std::string> calls;
    for (const auto& r : recorder.records())
        if (r.kind == win::TraceKind::Call && r.call != std::string("WinCreateWindow"))
            calls.push_back(r.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"WinDestroyWindow", "WinDestroyMsgQueue", "WinTerminate"}));
    EXPECT_TRUE(desktop->windows().empty()) << "every window is gone";
}

TEST_F(Tamsel11Test, TheFrameOpensTitledWithItsMenuBarAndInTheTaskList) {
    desktop->then([](HeadlessHost& host) {
        auto windows = host.windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].title, "Tamsel 11 for Quarlow!");
        EXPECT_EQ(windows[0].taskbar, host::TaskbarEntry::Shown);
        EXPECT_GT(windows[0].width, 200);
        for (ULONG id : {FID_TITLEBAR, FID_SYSMENU, FID_MINMAX, FID_MENU, FID_CLIENT})
            EXPECT_NE(WinWindowFromID(hwndFrame, id), NULLHANDLE) << std::hex << id;
    });
    EXPECT_EQ(run(), TRUE);
}

}  // namespace
}  // namespace pm::test
