// Timers in virtual time: WM_TIMER at its periods while the script pauses, after the posted
// messages, the input and the painting that wait, once for a timer that fell behind; and the
// calls' refusals.
#include <gtest/gtest.h>
#include <pm.h>

#include <string>
#include <vector>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

struct Seen {
    ULONG msg;
    ULONG mp1;
    uint64_t ms;
};
std::vector<Seen>* seen = nullptr;

MRESULT EXPENTRY TimedProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (seen && (msg == WM_TIMER || msg == WM_USER || msg == WM_CHAR || msg == WM_PAINT)) {
        if (msg != WM_CHAR || !(SHORT1FROMMP(mp1) & KC_KEYUP))
            seen->push_back({msg, LONGFROMMP(mp1), win::the_host().now_us() / 1000});
    }
    if (msg == WM_PAINT) {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class TimerTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        open_client_frame("Timed", TimedProc, FCF_TITLEBAR, "Timed", WS_VISIBLE);
        WinSetWindowPos(frame, HWND_TOP, 10, 10, 200, 100, SWP_MOVE | SWP_SIZE);
        WinUpdateWindow(frame);
        seen = &messages;
        fail_when_stuck("the message loop");
    }
    void TearDown() override {
        seen = nullptr;
        WindowTest::TearDown();
    }
    // Runs the loop until the script's end, where the test's last step posts WM_QUIT.
    void run_until_script_ends() {
        desktop->then([this](host::HeadlessHost&) { WinPostMsg(client, WM_QUIT, nullptr, nullptr); });
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
            if (qmsg.msg == WM_TIMER && !qmsg.hwnd) messages.push_back({WM_TIMER, LONGFROMMP(qmsg.mp1), 0});
            WinDispatchMsg(hab, &qmsg);
        }
    }
    std::vector<uint64_t> ticks(ULONG id) {
        std::vector<uint64_t> times;
        for (const Seen& s : messages)
            if (s.msg == WM_TIMER && s.mp1 == id) times.push_back(s.ms);
        return times;
    }

    std::vector<Seen> messages;
};

TEST_F(TimerTest, TicksComeAtTheirPeriodsWhileTheUserPauses) {
    ASSERT_EQ(WinStartTimer(hab, client, 1, 100), 1u);
    ASSERT_EQ(WinStartTimer(hab, client, 2, 250), 2u);
    desktop->wait_ms(520);
    desktop->then([this](host::HeadlessHost&) { WinStopTimer(hab, client, 1); });
    desktop->wait_ms(500);
    run_until_script_ends();
    EXPECT_EQ(ticks(1), (std::vector<uint64_t>{100, 200, 300, 400, 500}));
    EXPECT_EQ(ticks(2), (std::vector<uint64_t>{250, 500, 750, 1000}));
}

// A posted message and a key that wait when the timer is due come first, then the painting;
// a timer that fell behind is due once and then keeps its period from then on.
TEST_F(TimerTest, ATimerComesAfterWhatWaitsAndOnceWhenBehind) {
    ASSERT_EQ(WinStartTimer(hab, client, 7, 100), 7u);
    DosSleep(350);  // the program is busy past three periods
    WinPostMsg(client, WM_USER, nullptr, nullptr);
    WinInvalidateRect(client, nullptr, FALSE);
    desktop->key(host::Key::Character, 0, 'a');
    desktop->wait_ms(200);
    run_until_script_ends();
    std::vector<ULONG> order;
    for (const Seen& s : messages) order.push_back(s.msg);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<ULONG>(order.begin(), order.begin() + 4),
              (std::vector<ULONG>{WM_USER, WM_CHAR, WM_PAINT, WM_TIMER}));
    EXPECT_EQ(ticks(7), (std::vector<uint64_t>{350, 450, 550}));
}

TEST_F(TimerTest, StartingAgainChangesThePeriodAndAWindowlessTimerGoesToTheQueue) {
    ASSERT_EQ(WinStartTimer(hab, client, 3, 100), 3u);
    desktop->wait_ms(150);
    desktop->then([this](host::HeadlessHost&) { WinStartTimer(hab, client, 3, 300); });
    desktop->wait_ms(700);
    ULONG queue_timer = WinStartTimer(hab, NULLHANDLE, 0, 400);
    EXPECT_GT(queue_timer, ULONG(TID_USERMAX));
    run_until_script_ends();
    EXPECT_EQ(ticks(3), (std::vector<uint64_t>{100, 450, 750}));
    EXPECT_EQ(ticks(queue_timer).size(), 2u) << "at 400 and 800, with no window";
    EXPECT_TRUE(WinStopTimer(hab, NULLHANDLE, queue_timer));
    EXPECT_FALSE(WinStopTimer(hab, NULLHANDLE, queue_timer)) << "stopped already";
}

// A WinGetMsg whose filter leaves WM_TIMER out sleeps through a due timer: it neither spins
// nor returns for it; the timer waits its turn.
TEST_F(TimerTest, AWaitWhoseFilterLeavesOutTheTimerSleepsThroughIt) {
    ASSERT_EQ(WinStartTimer(hab, client, 4, 10), 4u);
    DosSleep(50);
    desktop->wait_ms(100);
    desktop->then([this](host::HeadlessHost&) { WinPostMsg(client, WM_USER, nullptr, nullptr); });
    QMSG qmsg;
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, WM_USER, WM_USER));
    EXPECT_EQ(qmsg.msg, ULONG(WM_USER));
    EXPECT_EQ(win::the_host().now_us() / 1000, 150u) << "it slept through the scripted pause";
    EXPECT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, ULONG(WM_TIMER));
}

TEST_F(TimerTest, BadArgumentsAreRefusedAndAWindowsTimersGoWithIt) {
    EXPECT_EQ(WinStartTimer(NULLHANDLE, client, 1, 100), 0u);
    EXPECT_EQ(WinStartTimer(hab, HWND_DESKTOP, 1, 100), 0u);
    EXPECT_EQ(WinStartTimer(hab, client, TID_USERMAX + 1, 100), 0u);
    EXPECT_EQ(WinStartTimer(hab, HWND(0x30000999), 1, 100), 0u);
    EXPECT_FALSE(WinStopTimer(hab, client, 42));
    EXPECT_EQ(WinQueryAnchorBlock(client), hab) << "what a window procedure starts its timers with";
    EXPECT_EQ(WinQueryAnchorBlock(NULLHANDLE), NULLHANDLE);
    OtherThread other("OtherTimed", TimedProc);
    EXPECT_EQ(WinStartTimer(hab, other.window, 1, 100), 0u) << "another thread's window";

    HWND doomed = WinCreateWindow(client, "Timed", "", WS_VISIBLE, 0, 0, 5, 5, client, HWND_TOP, 9, nullptr,
                                  nullptr);
    ASSERT_EQ(WinStartTimer(hab, doomed, 5, 50), 5u);
    WinDestroyWindow(doomed);
    desktop->wait_ms(200);
    run_until_script_ends();
    EXPECT_TRUE(ticks(5).empty());
    EXPECT_FALSE(WinStopTimer(hab, doomed, 5)) << "gone with its window";
}

}  // namespace
}  // namespace pm::test
