// The window core's message semantics, recorded by the one trace hook and compared with
// declared sequences: nested sends, posted order, WM_QUIT, paint only when idle, sends between
// threads (A->B->A included), bounded queues, the nesting cap and refused handles.
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "pmwin/core.h"
#include "pmwin/frame.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

using win::TraceKind;

// All four values lie above WM_USER, so the filter in ours() keeps them by number alone while the
// messages a window gets at creation or destruction drop out.
constexpr ULONG WM_PING = WM_USER + 1;
constexpr ULONG WM_PONG = WM_USER + 2;
constexpr ULONG WM_RECURSE = WM_USER + 3;
constexpr ULONG WM_ASK_OTHER = WM_USER + 4;

// Set by the test's own thread and read by TestProc on the other thread, hence atomic. It has to
// hold a window before WM_ASK_OTHER is sent.
std::atomic<HWND> other_window{0};
// The highest level WM_RECURSE has reached. It outlives a test, so the test that reads it first
// puts it back to 0.
std::atomic<int> deepest{0};

// Each answer is worked out from mp1, so the number that comes back shows which handlers ran and
// in what nesting: WM_PONG multiplies by 10, WM_PING adds 1 to the answer of its inner WM_PONG.
// Messages not named here, WM_PAINT and WM_DESTROY among them, go to the default procedure.
MRESULT EXPENTRY TestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PING: {
            MRESULT inner = WinSendMsg(hwnd, WM_PONG, mp1, nullptr);
            return MRFROMLONG(LONGFROMMR(inner) + 1);
        }
        case WM_PONG: return MRFROMLONG(LONGFROMMP(mp1) * 10);
        case WM_RECURSE:
            // mp1 carries the level, starting at 1. It is noted before the next send, so the
            // deepest level is on record even when that send is refused.
            deepest = std::max<int>(deepest, int(LONGFROMMP(mp1)));
            // Nothing here ends the recursion; only the core's own cap does. The inner answer is
            // ignored, so the levels above return 7 whether or not the innermost send got through.
            WinSendMsg(hwnd, WM_RECURSE, MPFROMLONG(LONGFROMMP(mp1) + 1), nullptr);
            return MRFROMLONG(7);
        case WM_ASK_OTHER:  // answers by asking the window that asked us
            // The fixed 4 makes the answer 40, whatever the asker passed, and it goes back
            // unchanged.
            return WinSendMsg(other_window, WM_PONG, MPFROMLONG(4), nullptr);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Our messages (those at and above WM_USER, and WM_QUIT, WM_PAINT) as the window procedure saw
// them: what the sequences below speak about.
std::vector<win::TraceRecord> ours(const std::vector<win::TraceRecord>& records) {
    // Call and DefWindow records are left out so that a message shows by its arrival and its
    // return, not by the API call that caused it or by the default handling after it.
    return records_where(records, [](const win::TraceRecord& r) {
        return (r.msg >= WM_USER || r.msg == WM_PAINT) && r.kind != TraceKind::Call &&
               r.kind != TraceKind::DefWindow;
    });
}

class CoreTest : public WindowTest {
protected:
    // The class must be registered before a window of it can be made. If the creation fails, the
    // fatal assertion keeps the test body from running on a null handle.
    void SetUp() override {
        WindowTest::SetUp();
        register_class("TestClass", TestProc);
        hwnd = plain_window("TestClass", "test", 1, HWND_DESKTOP, 100, 100);
        ASSERT_NE(hwnd, NULLHANDLE);
    }
    HWND hwnd = NULLHANDLE;
};

TEST_F(CoreTest, ASendToOwnWindowIsANestedCall) {
    Recorder recorder;
    // 3 goes in, WM_PONG makes it 30 and WM_PING adds 1, so 31 proves that the inner answer came
    // back before the outer one was formed. The levels in the sequence say the same: WM_PONG runs
    // and returns at 2, inside WM_PING at 1.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, WM_PING, MPFROMLONG(3), nullptr)), 31u);
    EXPECT_TRUE(sequence_matches(
        ours(recorder.records()),
        {sent(WM_PING).at(1), sent(WM_PONG).at(2), returned(WM_PONG).at(2), returned(WM_PING).at(1)}));
}

TEST_F(CoreTest, PostedMessagesWaitForTheLoopAndComeInOrderThenQuit) {
    Recorder recorder;
    ASSERT_TRUE(WinPostMsg(hwnd, WM_PONG, MPFROMLONG(1), nullptr));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_PING, MPFROMLONG(2), nullptr));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_PONG, MPFROMLONG(3), nullptr));  // behind the quit
    EXPECT_TRUE(recorder.records().empty()) << "a post must not call the procedure";
    QMSG qmsg;
    std::vector<ULONG> fetched;
    // WinGetMsg returns FALSE on WM_QUIT, so the loop body sees only the messages with mp1 1 and
    // 2.
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        fetched.push_back(LONGFROMMP(qmsg.mp1));
        WinDispatchMsg(hab, &qmsg);
    }
    // WinGetMsg also returns FALSE for a bad argument, so the message itself is checked to show
    // that the quit ended the loop.
    EXPECT_EQ(qmsg.msg, ULONG(WM_QUIT));
    EXPECT_EQ(fetched, (std::vector<ULONG>{1, 2}));
    // The two posts run one after the other at level 1. Only the WM_PONG that WM_PING sends is
    // nested, at level 2, and it is marked as sent, not posted.
    EXPECT_TRUE(sequence_matches(ours(recorder.records()),
                                 {posted(WM_PONG).at(1), returned(WM_PONG).at(1), posted(WM_PING).at(1),
                                  sent(WM_PONG).at(2), returned(WM_PONG).at(2), returned(WM_PING).at(1)}));
    // The quit is taken off the queue like any message and does not close it, so a further
    // WinGetMsg goes on with what was posted behind.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));  // the one behind the quit is kept
    EXPECT_EQ(LONGFROMMP(qmsg.mp1), 3u);
}

TEST_F(CoreTest, PaintComesOnlyWhenNothingElseWaits) {
    // Showing the window calls for a first paint. It is drained here, so the WM_PAINT checked
    // further down can only come from the invalidation that follows.
    ASSERT_TRUE(WinShowWindow(hwnd, TRUE));
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);  // first paint
    // Invalidated before the post, yet fetched after it: a paint has lower priority, whatever the
    // order of the calls.
    ASSERT_TRUE(WinInvalidateRect(hwnd, nullptr, FALSE));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_PONG, nullptr, nullptr));
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, ULONG(WM_PONG));
    WinDispatchMsg(hab, &qmsg);
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, ULONG(WM_PAINT));
    EXPECT_EQ(qmsg.hwnd, hwnd);
    // Without this the area would stay invalid and the final peek would find another WM_PAINT.
    WinDispatchMsg(hab, &qmsg);  // the default procedure validates it
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE)) << "painted once";
}

TEST_F(CoreTest, ASendToAnotherThreadWaitsForItsAnswer) {
    OtherThread other("TestClass");
    // 5 becomes 50 in the nested WM_PONG and 51 on return. The nested send is made by the thread
    // that owns the window, so both handlers run over there while this thread waits.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(other.window, WM_PING, MPFROMLONG(5), nullptr)), 51u);
}

TEST_F(CoreTest, SendsBetweenTwoThreadsBackAndForthDoNotDeadlock) {
    OtherThread other("TestClass");
    other_window = hwnd;  // the other thread's procedure sends back to us while we wait
    // This thread waits for WM_ASK_OTHER while the other thread sends WM_PONG with 4 to hwnd,
    // which only this thread can answer. A sender must therefore serve incoming sends while it
    // waits, or both would wait for ever. The 40 passes back through both threads.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(other.window, WM_ASK_OTHER, nullptr, nullptr)), 40u);
}

TEST_F(CoreTest, SendsFromOtherThreadsComeBeforePostedMessages) {
    // Posted before the sending thread even starts, so if the send still runs first, that is
    // priority and not arrival time.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_PONG, MPFROMLONG(1), nullptr));
    Recorder recorder;
    std::thread sender([this] {
        HAB other = WinInitialize(0);
        // The sending thread makes a queue of its own before it sends, and gives it back once the
        // answer is in.
        HMQ queue = WinCreateMsgQueue(other, 0);
        WinSendMsg(hwnd, WM_PONG, MPFROMLONG(2), nullptr);
        WinDestroyMsgQueue(queue);
        WinTerminate(other);
    });
    // Without this wait WinGetMsg could take the post before the send had arrived, and the result
    // would hang on timing. The lock is let go at the end of each turn, which gives the sender a
    // chance to add its message.
    for (;;) {  // until the send waits in our queue beside the post
        std::lock_guard guard(win::this_thread().queue->lock);
        if (!win::this_thread().queue->sends.empty()) break;
    }
    QMSG qmsg;
    // One call does two things: it runs the waiting send inside itself, then returns the posted
    // message. The send never comes out as a QMSG.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    WinDispatchMsg(hab, &qmsg);
    // The sender has had its answer since WinGetMsg ran, so the join cannot block on this thread.
    sender.join();
    EXPECT_TRUE(sequence_matches(ours(recorder.records()), {sent(WM_PONG).at(1), returned(WM_PONG).at(1),
                                                            posted(WM_PONG).at(1), returned(WM_PONG).at(1)}));
}

TEST_F(CoreTest, AQueueGoneWhileASendWaitsReleasesTheSender) {
    std::promise<HWND> created;
    // The threads hold these by reference, so both must be joined before the test returns.
    std::promise<void> send_queued, done;
    std::thread receiver([&] {
        HAB other = WinInitialize(0);
        HMQ queue = WinCreateMsgQueue(other, 0);
        created.set_value(WinCreateWindow(HWND_DESKTOP, "TestClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP,
                                          3, nullptr, nullptr));
        // The receiver sits here without fetching messages, so a send to its window stays in the
        // queue until that queue is destroyed.
        send_queued.get_future().wait();
        WinDestroyMsgQueue(queue);  // never fetched the send
        WinTerminate(other);
    });
    HWND target = created.get_future().get();
    // The main thread is about to block in WinSendMsg and cannot give the signal itself. A helper
    // does so after 50 ms, which leaves the send time to reach the receiver's queue.
    std::thread nudge([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send_queued.set_value();
    });
    // A handled WM_PONG with 1 would answer 10. Null shows that it never ran, and the error code
    // tells a vanished receiver from other failures.
    EXPECT_EQ(WinSendMsg(target, WM_PONG, MPFROMLONG(1), nullptr), nullptr);
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_RECEIVER_GONE);
    nudge.join();
    receiver.join();
}

TEST_F(CoreTest, NestedSendsStopCleanlyAtTheCap) {
    deepest = 0;
    // The send refused at the cap fails alone: the levels above it unwind normally and the
    // outermost still returns its 7.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, WM_RECURSE, MPFROMLONG(1), nullptr)), 7u);
    // The bounds pin no exact cap: any depth from 51 to 999 passes, deep enough for real nesting
    // and low enough to spare the stack.
    EXPECT_GT(deepest.load(), 50);
    EXPECT_LT(deepest.load(), 1000);
    // The count of nested sends must be back down after the unwinding. This one needs two levels:
    // 1 becomes 10, then 11.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, WM_PING, MPFROMLONG(1), nullptr)), 11u) << "sends work again after";
}

class SmallQueueTest : public CoreTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, so that the queue the test runs on holds just three
        // posts.
        queue_size = 3;
        CoreTest::SetUp();
    }
};

TEST_F(SmallQueueTest, AFullQueueRefusesPostsAndKeepsWhatItHolds) {
    for (ULONG i = 1; i <= 3; ++i) EXPECT_TRUE(WinPostMsg(hwnd, WM_PONG, MPFROMLONG(i), nullptr));
    // Posts 1 to 3 fill the queue. The fourth is refused at once instead of waiting for room or
    // pushing out an older one.
    EXPECT_FALSE(WinPostMsg(hwnd, WM_PONG, MPFROMLONG(4), nullptr));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_QUEUE_FULL);
    EXPECT_TRUE(WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr)) << "the quit always gets in";
    QMSG qmsg;
    std::vector<ULONG> fetched;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) fetched.push_back(LONGFROMMP(qmsg.mp1));
    // The refused 4 left no trace, and the quit, though let in over the limit, still waited behind
    // the three posts.
    EXPECT_EQ(fetched, (std::vector<ULONG>{1, 2, 3}));
}

TEST_F(CoreTest, DestroyingAWindowTellsItAndItsChildrenAndStalesTheirHandles) {
    // hwnd is both parent and owner of the child, so destroying hwnd must take the child with it.
    HWND child = WinCreateWindow(hwnd, "TestClass", "", 0, 0, 0, 5, 5, hwnd, HWND_TOP, 9, nullptr, nullptr);
    ASSERT_NE(child, NULLHANDLE);
    Recorder recorder;
    ASSERT_TRUE(WinDestroyWindow(hwnd));
    std::vector<HWND> told;
    for (const auto& r : recorder.records())
        if (r.kind == TraceKind::Sent && r.msg == WM_DESTROY) told.push_back(r.hwnd);
    // The order matters: the parent hears WM_DESTROY before its child.
    EXPECT_EQ(told, (std::vector<HWND>{hwnd, child}));
    EXPECT_FALSE(WinIsWindow(hab, hwnd));
    EXPECT_FALSE(WinIsWindow(hab, child));
    EXPECT_FALSE(WinPostMsg(hwnd, WM_PONG, nullptr, nullptr));
    // A live window would answer 10; a stale handle yields null and does not reach the procedure.
    EXPECT_EQ(WinSendMsg(child, WM_PONG, MPFROMLONG(1), nullptr), nullptr);
    // Already destroyed above, so the fixture must not go on holding the stale handle.
    hwnd = NULLHANDLE;
}

// Windows made and destroyed over and over (each pull-down a menu opens is one) take their
// handles from the slots given back, so the table a long-running program touches stays as
// small as the most windows it held at once; every handle given back stays stale.
TEST_F(CoreTest, HandlesGivenBackAreReusedAndStayStale) {
    std::set<uint32_t> slots;
    std::vector<HWND> gone;
    for (int i = 0; i < 10000; ++i) {
        HWND window = WinCreateWindow(HWND_DESKTOP, "TestClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 4,
                                      nullptr, nullptr);
        ASSERT_NE(window, NULLHANDLE);
        // The low 16 bits of a handle are its slot in the table; the bits above them tell apart
        // the windows that used the same slot in turn.
        slots.insert(window & 0xFFFF);
        ASSERT_TRUE(WinDestroyWindow(window));
        // Keeps every thousandth handle, ten in all (i = 0, 1000, up to 9000), as samples to test
        // for staleness later.
        if (i % 1000 == 0) gone.push_back(window);
    }
    // Without reuse this would be 10,000 slots. The limit leaves room for a table that rotates
    // through a few free slots instead of taking the same one each time.
    EXPECT_LT(slots.size(), 100u) << "slots touched by 10,000 windows held one at a time";
    for (HWND window : gone) EXPECT_FALSE(WinIsWindow(hab, window));
    HWND last = WinCreateWindow(HWND_DESKTOP, "TestClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 4,
                                nullptr, nullptr);
    // A new window may well sit in a slot one of these had, but its handle must still differ, or
    // an old handle would come to mean the new window.
    for (HWND window : gone) EXPECT_NE(window, last);
    WinDestroyWindow(last);
}

TEST_F(CoreTest, BadHandlesAreRefusedByEveryCall) {
    HWND stale = WinCreateWindow(HWND_DESKTOP, "TestClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 4,
                                 nullptr, nullptr);
    WinDestroyWindow(stale);
    OtherThread other("TestClass");
    // Five ways to be wrong: null, a window already destroyed, a live queue, a live anchor block,
    // and a number never given out. The live ones show that a handle's kind is checked, not just
    // that it exists.
    const HWND bad_windows[] = {NULLHANDLE, stale, HWND(hmq), HWND(hab), 0xDEADBEEF};
    char text[8];
    RECTL rect;
    SWP swp;
    QMSG qmsg{};
    for (HWND bad : bad_windows) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(WinSendMsg(bad, WM_PONG, nullptr, nullptr), nullptr);
        // Null is skipped for this call alone: in Presentation Manager a post to a null window
        // goes to the calling thread's own queue, so it is no error.
        if (bad) {
            EXPECT_FALSE(WinPostMsg(bad, WM_PONG, nullptr, nullptr));
        }
        EXPECT_FALSE(WinDestroyWindow(bad));
        EXPECT_FALSE(WinSetWindowText(bad, "x"));
        EXPECT_EQ(WinQueryWindowText(bad, sizeof text, text), 0);
        EXPECT_FALSE(WinShowWindow(bad, TRUE));
        EXPECT_FALSE(WinSetWindowPos(bad, HWND_TOP, 0, 0, 1, 1, SWP_SIZE));
        EXPECT_FALSE(WinQueryWindowRect(bad, &rect));
        EXPECT_FALSE(WinQueryWindowPos(bad, &swp));
        EXPECT_FALSE(WinInvalidateRect(bad, nullptr, FALSE));
        EXPECT_EQ(
            WinCreateWindow(bad, "TestClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 5, nullptr, nullptr),
            NULLHANDLE);
        EXPECT_EQ(WinLoadMenu(bad, NULLHANDLE, 1), NULLHANDLE);
        EXPECT_EQ(WinDefWindowProc(bad, WM_CLOSE, nullptr, nullptr), nullptr);
        // WinDispatchMsg takes its window from the message, so the bad handle is planted there.
        qmsg.hwnd = bad;
        qmsg.msg = WM_PONG;
        EXPECT_EQ(WinDispatchMsg(hab, &qmsg), nullptr);
        EXPECT_FALSE(WinIsWindow(hab, bad));
    }
    // Another thread's window may be posted and sent to, but not destroyed or drawn from here.
    EXPECT_FALSE(WinDestroyWindow(other.window));
    // Read straight after the refused call, before another call can set a different error.
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_WINDOW_NOT_OWNED);
    EXPECT_FALSE(WinShowWindow(other.window, TRUE));
    // Bad anchor blocks, queues and pointers, null and out-of-range arguments.
    const HAB bad_anchors[] = {NULLHANDLE, HAB(hmq), HAB(hwnd), 0x12345678};
    for (HAB bad : bad_anchors) {
        EXPECT_FALSE(WinGetMsg(bad, &qmsg, NULLHANDLE, 0, 0));
        EXPECT_FALSE(WinPeekMsg(bad, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
        EXPECT_EQ(WinCreateMsgQueue(bad, 0), NULLHANDLE);
        EXPECT_FALSE(WinRegisterClass(bad, "X", TestProc, 0, 0));
        EXPECT_FALSE(WinTerminate(bad));
    }
    EXPECT_FALSE(WinGetMsg(hab, nullptr, NULLHANDLE, 0, 0));
    // These three pass a handle that is live but of the wrong kind, so only a check of the kind
    // can refuse them.
    EXPECT_FALSE(WinDestroyMsgQueue(HMQ(hwnd)));
    EXPECT_FALSE(WinPostQueueMsg(HMQ(hab), WM_PONG, nullptr, nullptr));
    EXPECT_FALSE(WinDestroyPointer(HPTR(hwnd)));
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE) << "one queue per thread";
    EXPECT_FALSE(WinRegisterClass(hab, nullptr, TestProc, 0, 0));
    EXPECT_FALSE(WinRegisterClass(hab, "X", nullptr, 0, 0));
    EXPECT_FALSE(WinSetWindowText(hwnd, nullptr));
    // With a size of 0 there is no room even for the terminating zero, so nothing is copied and
    // the length is 0.
    EXPECT_EQ(WinQueryWindowText(hwnd, 0, text), 0);
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "NoSuchClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 5,
                              nullptr, nullptr),
              NULLHANDLE);
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "TestClass", "", 0, 0, 0, -1, 1, NULLHANDLE, HWND_TOP, 5, nullptr,
                              nullptr),
              NULLHANDLE);
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 0), NULLHANDLE);
    EXPECT_EQ(WinLoadPointer(hwnd, NULLHANDLE, 1), NULLHANDLE);
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, "TestClass", "", 0, NULLHANDLE, 1, nullptr),
              NULLHANDLE);
    EXPECT_TRUE(WinIsWindow(hab, hwnd)) << "the good window survived all of it";
}

// A new title travels to the display alone. Once another host window has gone away, which may
// have uncovered any part of the frame, the next frame goes whole.
TEST_F(CoreTest, APresentSendsWhatChangedAndAllOfItAfterAnotherWindowWent) {
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
    HWND client = NULLHANDLE;
    // The frame is made hidden, given its 300 x 200 size, then shown and painted at once. The full
    // first picture is thus already with the host before a test changes anything.
    auto open_frame = [&](const char* title) {
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TestClass", title, 0, NULLHANDLE, 7,
                                        &client);
        WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200, SWP_MOVE | SWP_SIZE);
        WinShowWindow(frame, TRUE);
        WinUpdateWindow(frame);
        return frame;
    };
    HWND frame = open_frame("First");
    ASSERT_NE(frame, NULLHANDLE);
    // The API handle is turned into the core's own object, because only its surface knows which
    // host window shows the frame.
    auto* window = static_cast<win::Window*>(win::handle_object(frame, win::HandleKind::Window));
    ASSERT_TRUE(window && window->surface);
    // Looks the host window up afresh at each call, so it gives the area of the latest present.
    auto last_changed = [&] { return desktop->window(window->surface->host_window)->last_changed; };
    const gfx::Rect whole{0, 0, 300, 200};

    ASSERT_TRUE(WinSetWindowText(frame, "Second"));
    // Kept for the last check: the same kind of change must later send exactly this area again.
    gfx::Rect title_only = last_changed();
    EXPECT_FALSE(title_only.empty());
    EXPECT_LT(title_only.height, whole.height / 4) << "the title bar, not the frame";

    HWND other = open_frame("Other");
    // Hiding the second frame is the event under test; the next present of the first one can no
    // longer trust what is on the screen.
    ASSERT_TRUE(WinShowWindow(other, FALSE));
    ASSERT_TRUE(WinSetWindowText(frame, "Third"));
    EXPECT_EQ(last_changed(), whole);
    ASSERT_TRUE(WinSetWindowText(frame, "Fourth"));
    EXPECT_EQ(last_changed(), title_only) << "whole once, then changes again";
}

// What the host is told of a frame: a sizable one may be resized and maximised through the
// host's window manager too, down to the least size; a frame is listed among the user's windows
// when it asks to be, and also when nothing owns it and it can be minimised (TAMSEL12's dialog),
// so that once minimised or buried it can be found again.
TEST_F(CoreTest, AFrameTellsTheHostWhetherItIsSizableAndListed) {
    struct Case {
        const char* name;
        ULONG flags;
        host::TaskbarEntry taskbar;
        bool resizable;
    };
    // The four rows part the two answers: sizable follows from FCF_SIZEBORDER alone, while listed
    // follows from FCF_TASKLIST or a minimise button. The second row is listed by its button only,
    // and the last has neither.
    const Case cases[] = {
        {"standard",
         FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST,
         host::TaskbarEntry::Shown, true},
        {"minimisable, no task list",
         FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON,
         host::TaskbarEntry::Shown, true},
        {"fixed, task list", FCF_TITLEBAR | FCF_TASKLIST, host::TaskbarEntry::Shown, false},
        {"fixed, no minimise button", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, host::TaskbarEntry::Hidden,
         false},
    };
    for (const Case& c : cases) {
        // A copy, since WinCreateStdWindow takes a pointer to changeable flags and the table is
        // const.
        ULONG flags = c.flags;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "TestClass", c.name, 0, NULLHANDLE,
                                        7, nullptr);
        ASSERT_NE(frame, NULLHANDLE) << c.name;
        auto* window = static_cast<win::Window*>(win::handle_object(frame, win::HandleKind::Window));
        ASSERT_TRUE(window && window->surface) << c.name;
        auto shown = desktop->window(window->surface->host_window);
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->taskbar, c.taskbar) << c.name;
        EXPECT_EQ(shown->resizable, c.resizable) << c.name;
        if (c.resizable) {
            // The least size is 120 x 60, but never more than the frame has now: a frame 100 wide
            // would report 100.
            EXPECT_EQ(shown->min_width, std::min(120, window->rect.width)) << c.name;
            EXPECT_EQ(shown->min_height, std::min(60, window->rect.height)) << c.name;
        }
        // In the second row the host lists the frame although FCF_TASKLIST was not given; the flag
        // must not creep into the frame's own state for that.
        EXPECT_EQ(win::frame_state(window)->flags & FCF_TASKLIST, c.flags & FCF_TASKLIST)
            << "flags kept as given";
        WinDestroyWindow(frame);
    }
}

// SWP_ZORDER moves a window among its siblings; SWP_MAXIMIZE, SWP_MINIMIZE and SWP_RESTORE do to
// a frame what its buttons do.
TEST_F(CoreTest, SetWindowPosReordersSiblingsAndMaximisesAFrame) {
    HWND a = WinCreateWindow(hwnd, "TestClass", "a", 0, 0, 0, 10, 10, hwnd, HWND_TOP, 1, nullptr, nullptr);
    HWND b = WinCreateWindow(hwnd, "TestClass", "b", 0, 0, 0, 10, 10, hwnd, HWND_TOP, 2, nullptr, nullptr);
    HWND c = WinCreateWindow(hwnd, "TestClass", "c", 0, 0, 0, 10, 10, hwnd, HWND_TOP, 3, nullptr, nullptr);
    // Each child was put on top of the one before, so from the top the order is c, b, a. The moves
    // below turn it into a, c, b, then c, b, a, then b, a, c.
    ASSERT_EQ(WinQueryWindow(hwnd, QW_TOP), c);
    EXPECT_TRUE(WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(WinQueryWindow(hwnd, QW_TOP), a);
    EXPECT_TRUE(WinSetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER));
    EXPECT_EQ(WinQueryWindow(hwnd, QW_BOTTOM), a);
    EXPECT_TRUE(WinSetWindowPos(c, a, 0, 0, 0, 0, SWP_ZORDER)) << "behind a: the lowest";
    EXPECT_EQ(WinQueryWindow(hwnd, QW_BOTTOM), c);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_TOP), b);
    EXPECT_FALSE(WinSetWindowPos(c, hwnd, 0, 0, 0, 0, SWP_ZORDER)) << "its parent is no sibling";

    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Frame", 0, NULLHANDLE, 0, nullptr);
    WinSetWindowPos(frame, HWND_TOP, 50, 50, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    SWP before;
    WinQueryWindowPos(frame, &before);
    // The zeros for position and size are not used: with SWP_MAXIMIZE the frame takes the
    // desktop's size.
    EXPECT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE));
    SWP maximised;
    WinQueryWindowPos(frame, &maximised);
    EXPECT_TRUE(maximised.fl & SWP_MAXIMIZE);
    EXPECT_EQ(maximised.cx, desktop_width);
    EXPECT_EQ(maximised.cy, desktop_height);
    EXPECT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE));
    SWP restored;
    WinQueryWindowPos(frame, &restored);
    EXPECT_EQ(restored.cx, before.cx);
    EXPECT_EQ(restored.y, before.y);
    EXPECT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE));
    // Both sides must agree: the window's style for the program, and the host's window for what
    // the user sees.
    EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
    EXPECT_TRUE(desktop->window(win::window_from_handle(frame)->surface->host_window)->minimized);
}

// A press reaches the window under the pointer in the window's own coordinates, lower-left
// origin, one unit a pixel: its corner pixels are 0 and one less than its size. The queued
// message's position is the same pixel of the desktop, counted from the desktop's lower left.
TEST_F(CoreTest, APressCountsItsPixelFromTheLowerLeftCorner) {
    // 60 x 30 with its lower-left corner at (40, 100): rows 638 to 667 of the 768 counted down.
    ULONG shown = SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE;
    // The host counts from the top and the window from the bottom. 768 - 100 - 30 gives 638 as the
    // window's top row, and a click there is 667 - 638 = 29 rows above its lowest.
    ASSERT_TRUE(WinSetWindowPos(hwnd, HWND_TOP, 40, 100, 60, 30, shown));
    struct Case {
        const char* corner;
        int desktop_x, desktop_y;  // where the user clicks, counted down from the top
        SHORT x, y;                // what the window is told
    };
    const Case cases[] = {
        {"bottom left", 40, 667, 0, 0},
        {"top right", 99, 638, 59, 29},
        {"top left", 40, 638, 0, 29},
        {"bottom right", 99, 667, 59, 0},
    };
    for (const Case& c : cases) desktop->click(c.desktop_x, c.desktop_y);
    // Runs after the clicks are delivered and posts the quit that ends the loop below, which would
    // otherwise wait for more messages.
    desktop->then([this](host::HeadlessHost&) { WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr); });
    fail_when_stuck("the presses");
    std::vector<QMSG> presses;
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        // A click brings more than the press, so only WM_BUTTON1DOWN is kept. All messages are
        // dispatched all the same.
        if (qmsg.msg == WM_BUTTON1DOWN) presses.push_back(qmsg);
        WinDispatchMsg(hab, &qmsg);
    }
    // Fatal on a mismatch, because the loop below pairs presses and cases by index.
    ASSERT_EQ(presses.size(), std::size(cases));
    for (size_t i = 0; i < presses.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(presses[i].hwnd, hwnd) << c.corner;
        // mp1 packs x in its low and y in its high 16 bits. The cast back to SHORT keeps the sign,
        // so a position left of or below the window would show as negative.
        EXPECT_EQ(SHORT(SHORT1FROMMP(presses[i].mp1)), c.x) << c.corner;
        EXPECT_EQ(SHORT(SHORT2FROMMP(presses[i].mp1)), c.y) << c.corner;
        EXPECT_EQ(presses[i].ptl.x, 40 + c.x) << c.corner << ": the desktop's pixel";
        // For the top right corner this is 100 + 29 = 129, the same pixel as row 638 counted from
        // the top, since 767 - 638 is 129.
        EXPECT_EQ(presses[i].ptl.y, 100 + c.y) << c.corner << ": the desktop's pixel";
    }
}

}  // namespace
}  // namespace pm::test
