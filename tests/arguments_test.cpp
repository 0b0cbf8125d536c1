// Bad arguments to every public call: NULLHANDLE, a stale handle, a handle of the wrong kind,
// another thread's window or anchor block, null pointers and numbers out of range. Each call
// must return its failure value and leave a code that WinGetLastError reports; none may crash.
//
// The programs check no result, so these tables are their only safety net. Each row names the
// call, makes it, and says whether the result was the call's failure value.
#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

// Calls the window library with arguments it must turn down, and checks both the failure value and
// the error recorded for it. Tables of Rows hold the calls as lambdas; expect_refused clears the
// error, makes the call and reads the error again. The fixture supplies a live window and a
// destroyed one of the class Plain, whose procedure leaves everything to the default one.
// window_rows is shared by the window handle tests, which run it once per kind of bad handle. The
// later tests deal with limits instead: bounded sizes, a thread without a queue, a full handle
// table and a beep's frequency.
MRESULT EXPENTRY PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The call sits in a closure so that it is made when the row is run, right after the error is
// cleared, and not while the table is being built.
struct Row {
    const char* call;
    std::function<bool()> failed;  // makes the call; true when it returned its failure value
    USHORT error;                  // what WinGetLastError must then report
};

// Gives each test an anchor block and queue from WindowTest, plus a live and a stale window of the
// class Plain.
class ArgumentsTest : public WindowTest {
protected:
    // The base class must go first, since registering the class and creating windows here use its
    // hab. The ASSERTs end the setup early, so a test does not run on handles that were not made.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(WinRegisterClass(hab, "Plain", PlainProc, 0, 0));
        hwnd = create(HWND_DESKTOP);
        ASSERT_NE(hwnd, NULLHANDLE);
        // Destroying the window leaves its number in stale_window: a handle that was valid once
        // and must now be refused.
        stale_window = create(HWND_DESKTOP);
        ASSERT_TRUE(WinDestroyWindow(stale_window));
    }
    // Makes a hidden 10 by 10 window with ID 7 and no owner. On failure it returns NULLHANDLE,
    // which is left to the caller to check.
    HWND create(HWND parent) {
        return WinCreateWindow(parent, "Plain", "text", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 7, nullptr,
                               nullptr);
    }
    // Runs every row, each after clearing the error, and checks its result and its code.
    void expect_refused(const std::vector<Row>& rows, const char* argument) {
        // The failure value and the code are judged together, so a call that fails for another
        // reason is reported too. EXPECT rather than ASSERT lets the remaining rows run after a
        // mismatch.
        for (const Row& row : rows) {
            // Reading the error also resets it, so a code left by an earlier row cannot satisfy
            // this one.
            WinGetLastError(hab);
            bool failed = row.failed();
            // Read before anything else calls the library; the macro strips the severity and
            // leaves the bare code to compare with the row.
            USHORT error = ERRORIDERROR(WinGetLastError(hab));
            EXPECT_TRUE(failed && error == row.error)
                << row.call << " with " << argument << ": " << (failed ? "refused" : "accepted")
                << ", error 0x" << std::hex << error << " instead of 0x" << row.error;
        }
    }
    HWND hwnd = NULLHANDLE;
    HWND stale_window = NULLHANDLE;
};

// Every call that takes a window, with `bad` in that place. `NullHandle::Meaningful` leaves out
// the calls where NULLHANDLE has a meaning of its own: post to the own queue, no owner, no
// focus, the desktop as a dialog's parent.
enum class NullHandle { Meaningful, Invalid };
// The rows are run after this function has returned, so the lambdas capture the handle and flags
// by value. The other arguments are chosen to be valid, which leaves the bad handle as the reason
// for refusal.
std::vector<Row> window_rows(HAB hab, HWND bad, NullHandle null_handle) {
    // Static, because the lambdas use these buffers after the function has returned; variables
    // with static storage are not captured but used directly.
    static char text[8];
    static SWP swp;
    static RECTL rect;
    static QMSG qmsg;
    ULONG flags = FCF_TITLEBAR;
    std::vector<Row> rows = {
        {"WinDestroyWindow", [=] { return !WinDestroyWindow(bad); }, PMERR_INVALID_HWND},
        {"WinSendMsg", [=] { return !WinSendMsg(bad, WM_USER, nullptr, nullptr); }, PMERR_INVALID_HWND},
        {"WinDefWindowProc", [=] { return !WinDefWindowProc(bad, WM_CLOSE, nullptr, nullptr); },
         PMERR_INVALID_HWND},
        {"WinDefDlgProc", [=] { return !WinDefDlgProc(bad, WM_CLOSE, nullptr, nullptr); },
         PMERR_INVALID_HWND},
        {"WinSetWindowText", [=] { return !WinSetWindowText(bad, "x"); }, PMERR_INVALID_HWND},
        {"WinQueryWindowText", [=] { return WinQueryWindowText(bad, sizeof text, text) == 0; },
         PMERR_INVALID_HWND},
        {"WinQueryWindowTextLength", [=] { return WinQueryWindowTextLength(bad) == 0; }, PMERR_INVALID_HWND},
        {"WinQueryWindow", [=] { return !WinQueryWindow(bad, QW_PARENT); }, PMERR_INVALID_HWND},
        {"WinWindowFromID", [=] { return !WinWindowFromID(bad, 7); }, PMERR_INVALID_HWND},
        {"WinShowWindow", [=] { return !WinShowWindow(bad, TRUE); }, PMERR_INVALID_HWND},
        {"WinIsWindowVisible", [=] { return !WinIsWindowVisible(bad); }, PMERR_INVALID_HWND},
        {"WinSetWindowPos", [=] { return !WinSetWindowPos(bad, HWND_TOP, 0, 0, 5, 5, SWP_SIZE); },
         PMERR_INVALID_HWND},
        {"WinQueryWindowPos", [=] { return !WinQueryWindowPos(bad, &swp); }, PMERR_INVALID_HWND},
        {"WinQueryWindowRect", [=] { return !WinQueryWindowRect(bad, &rect); }, PMERR_INVALID_HWND},
        {"WinInvalidateRect", [=] { return !WinInvalidateRect(bad, nullptr, FALSE); }, PMERR_INVALID_HWND},
        {"WinUpdateWindow", [=] { return !WinUpdateWindow(bad); }, PMERR_INVALID_HWND},
        {"WinCreateWindow (parent)",
         [=] {
             return !WinCreateWindow(bad, "Plain", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1, nullptr,
                                     nullptr);
         },
         PMERR_INVALID_HWND},
        {"WinCreateStdWindow (parent)",
         [=]() mutable {
             // The call takes a pointer to modifiable flags. The lambda holds its own copy, which
             // is const unless the lambda is mutable.
             return !WinCreateStdWindow(bad, 0, &flags, "Plain", "", 0, NULLHANDLE, 0, nullptr);
         },
         PMERR_INVALID_HWND},
        {"WinDismissDlg", [=] { return !WinDismissDlg(bad, 1); }, PMERR_INVALID_HWND},
        {"WinLoadMenu", [=] { return !WinLoadMenu(bad, NULLHANDLE, 1); }, PMERR_INVALID_HWND},
        {"WinLoadPointer (desktop)", [=] { return !WinLoadPointer(bad, NULLHANDLE, 1); }, PMERR_INVALID_HWND},
        {"WinQueryFocus (desktop)", [=] { return !WinQueryFocus(bad); }, PMERR_INVALID_HWND},
        {"WinSetFocus (desktop)", [=] { return !WinSetFocus(bad, NULLHANDLE); }, PMERR_INVALID_HWND},
    };
    // In these places NULLHANDLE is a valid argument, so the rows are added only for handles that
    // are wrong everywhere.
    if (null_handle == NullHandle::Invalid) {
        rows.push_back(
            {"WinPostMsg", [=] { return !WinPostMsg(bad, WM_USER, nullptr, nullptr); }, PMERR_INVALID_HWND});
        rows.push_back({"WinSetFocus", [=] { return !WinSetFocus(HWND_DESKTOP, bad); }, PMERR_INVALID_HWND});
        rows.push_back({"WinCreateWindow (owner)",
                        [=] {
                            return !WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 1, 1, bad, HWND_TOP,
                                                    1, nullptr, nullptr);
                        },
                        PMERR_INVALID_HWND});
        // A dialog's result is a number, so its failure value is DID_ERROR and not zero as in the
        // rows above.
        rows.push_back(
            {"WinDlgBox (parent)",
             [=] { return WinDlgBox(bad, HWND_DESKTOP, PlainProc, NULLHANDLE, 1, nullptr) == DID_ERROR; },
             PMERR_INVALID_HWND});
        rows.push_back(
            {"WinDlgBox (owner)",
             [=] { return WinDlgBox(HWND_DESKTOP, bad, PlainProc, NULLHANDLE, 1, nullptr) == DID_ERROR; },
             PMERR_INVALID_HWND});
        rows.push_back({"WinDispatchMsg",
                        [=] {
                            // Filled at the moment of the call, since the static message is shared
                            // by the tables built for different bad handles.
                            qmsg = {bad, WM_USER, nullptr, nullptr, 0, {0, 0}, 0};
                            return !WinDispatchMsg(hab, &qmsg);
                        },
                        PMERR_INVALID_HWND});
    }
    return rows;
}

TEST_F(ArgumentsTest, BadWindowHandlesAreRefusedByEveryCall) {
    // NULLHANDLE is the failure value of the lookup itself for WinIsWindow; the rest must say why.
    expect_refused(window_rows(hab, NULLHANDLE, NullHandle::Meaningful), "NULLHANDLE");
    // Handles of other kinds are live objects here, so refusing them takes a check of the kind and
    // not just of existence. The last entry has the right kind but no object behind it.
    const std::pair<HWND, const char*> bad_windows[] = {
        {stale_window, "a stale window"},
        {HWND(hmq), "a queue handle"},
        {HWND(hab), "an anchor handle"},
        {HWND(0xDEADBEEF), "a made-up handle"},
        {HWND(0x3000FFFF), "a window-kind handle of an unused slot"},
    };
    for (auto [bad, what] : bad_windows) {
        expect_refused(window_rows(hab, bad, NullHandle::Invalid), what);
        // FALSE is this call's proper answer about a bad handle and not a failure, so no error
        // code is checked and it has no row in the table.
        EXPECT_FALSE(WinIsWindow(hab, bad)) << what;
    }
}

// The window is valid, so the expected code is PMERR_WINDOW_NOT_OWNED and not PMERR_INVALID_HWND.
// The lambdas may capture by reference because the rows are run before this function returns.
TEST_F(ArgumentsTest, AnotherThreadsWindowIsRefusedWhereOnlyItsOwnerMayAct) {
    OtherThread other("Plain", PlainProc);
    HWND theirs = other.window;
    static char text[8];
    // Addressed to the other thread's window, so dispatching it here would run that window's
    // procedure on the wrong thread.
    QMSG qmsg{theirs, WM_USER, nullptr, nullptr, 0, {0, 0}, 0};
    ULONG flags = FCF_TITLEBAR;
    expect_refused(
        {
            {"WinDestroyWindow", [&] { return !WinDestroyWindow(theirs); }, PMERR_WINDOW_NOT_OWNED},
            {"WinShowWindow", [&] { return !WinShowWindow(theirs, TRUE); }, PMERR_WINDOW_NOT_OWNED},
            {"WinSetWindowPos", [&] { return !WinSetWindowPos(theirs, HWND_TOP, 0, 0, 5, 5, SWP_SIZE); },
             PMERR_WINDOW_NOT_OWNED},
            {"WinInvalidateRect", [&] { return !WinInvalidateRect(theirs, nullptr, FALSE); },
             PMERR_WINDOW_NOT_OWNED},
            {"WinUpdateWindow", [&] { return !WinUpdateWindow(theirs); }, PMERR_WINDOW_NOT_OWNED},
            {"WinDefWindowProc", [&] { return !WinDefWindowProc(theirs, WM_CLOSE, nullptr, nullptr); },
             PMERR_WINDOW_NOT_OWNED},
            {"WinDefDlgProc", [&] { return !WinDefDlgProc(theirs, WM_CLOSE, nullptr, nullptr); },
             PMERR_WINDOW_NOT_OWNED},
            {"WinDismissDlg", [&] { return !WinDismissDlg(theirs, 1); }, PMERR_WINDOW_NOT_OWNED},
            {"WinDispatchMsg", [&] { return !WinDispatchMsg(hab, &qmsg); }, PMERR_WINDOW_NOT_OWNED},
            {"WinSetFocus", [&] { return !WinSetFocus(HWND_DESKTOP, theirs); }, PMERR_WINDOW_NOT_OWNED},
            {"WinLoadMenu", [&] { return !WinLoadMenu(theirs, NULLHANDLE, 1); }, PMERR_WINDOW_NOT_OWNED},
            {"WinCreateWindow (parent)",
             [&] {
                 // A child would be tied to a parent of another thread, so creation is refused as
                 // well as changes to the window itself.
                 return !WinCreateWindow(theirs, "Plain", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1, nullptr,
                                         nullptr);
             },
             PMERR_WINDOW_NOT_OWNED},
            {"WinCreateStdWindow (parent)",
             [&] { return !WinCreateStdWindow(theirs, 0, &flags, "Plain", "", 0, NULLHANDLE, 0, nullptr); },
             PMERR_WINDOW_NOT_OWNED},
        },
        "another thread's window");
    // Queries, posts and sends across threads are allowed and answered.
    EXPECT_TRUE(WinIsWindow(hab, theirs));
    // The length leaves out the closing zero: "other" has 5 characters.
    EXPECT_EQ(WinQueryWindowText(theirs, sizeof text, text), 5);
    EXPECT_STREQ(text, "other");
    // The text is replaced from this thread, although moving, showing or destroying the same
    // window was refused above.
    EXPECT_TRUE(WinSetWindowText(theirs, "moved"));
    EXPECT_EQ(WinQueryWindowTextLength(theirs), 5);
    EXPECT_TRUE(WinPostMsg(theirs, WM_USER, nullptr, nullptr));
}

TEST_F(ArgumentsTest, BadAnchorBlocksQueuesAndPointersAreRefused) {
    QMSG qmsg{};
    // Pairs each bad value with its description for the failure message. Plain ULONGs let handles
    // of different kinds share the list; they are turned into an HAB in the loop.
    std::vector<std::pair<ULONG, const char*>> bad_anchors = {{NULLHANDLE, "NULLHANDLE"},
                                                              {ULONG(hmq), "a queue handle"},
                                                              {ULONG(hwnd), "a window handle"},
                                                              {0x12345678, "a made-up handle"}};
    // Its anchor block is live, but belongs to another thread and must be refused on this one.
    OtherThread other("Plain", PlainProc);
    bad_anchors.push_back({other.hab, "another thread's anchor block"});
    HAB stale = NULLHANDLE;
    // A thread can have one anchor block at a time and this one has its own, so the stale one is
    // made and ended on a thread of its own. The join comes before the value is read.
    std::thread([&] {
        stale = WinInitialize(0);
        WinTerminate(stale);
    }).join();
    bad_anchors.push_back({stale, "a stale anchor block"});
    for (auto [bad, what] : bad_anchors) {
        HAB anchor = HAB(bad);
        // expect_refused reads the error through the fixture's valid hab. The refusal must
        // therefore be recorded for the calling thread, even though the anchor passed to the call
        // was bad.
        expect_refused(
            {
                {"WinGetMsg", [&] { return !WinGetMsg(anchor, &qmsg, NULLHANDLE, 0, 0); }, PMERR_INVALID_HAB},
                {"WinPeekMsg", [&] { return !WinPeekMsg(anchor, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE); },
                 PMERR_INVALID_HAB},
                {"WinDispatchMsg",
                 [&] {
                     // The message is addressed to a live window of this thread, so the anchor is
                     // the one thing wrong with the call.
                     qmsg = {hwnd, WM_USER, nullptr, nullptr, 0, {0, 0}, 0};
                     return !WinDispatchMsg(anchor, &qmsg);
                 },
                 PMERR_INVALID_HAB},
                {"WinCreateMsgQueue", [&] { return !WinCreateMsgQueue(anchor, 0); }, PMERR_INVALID_HAB},
                {"WinRegisterClass", [&] { return !WinRegisterClass(anchor, "X", PlainProc, 0, 0); },
                 PMERR_INVALID_HAB},
                {"WinTerminate", [&] { return !WinTerminate(anchor); }, PMERR_INVALID_HAB},
            },
            what);
        // Without a valid anchor the error cannot be kept for it, so the answer is the error itself.
        EXPECT_EQ(ERRORIDERROR(WinGetLastError(anchor)), PMERR_INVALID_HAB) << what;
    }
    // The queue calls take no anchor block, so the queue handle alone decides here.
    const std::pair<ULONG, const char*> bad_queues[] = {
        {NULLHANDLE, "NULLHANDLE"},
        {ULONG(hab), "an anchor handle"},
        {ULONG(hwnd), "a window handle"},
        {0x2000FFFF, "a queue-kind handle of an unused slot"}};
    for (auto [bad, what] : bad_queues) {
        // Destroying and posting are both tried, as each has to look the queue up from its handle.
        expect_refused(
            {{"WinDestroyMsgQueue", [&] { return !WinDestroyMsgQueue(HMQ(bad)); }, PMERR_INVALID_HMQ},
             {"WinPostQueueMsg", [&] { return !WinPostQueueMsg(HMQ(bad), WM_USER, nullptr, nullptr); },
              PMERR_INVALID_HMQ}},
            what);
    }
    // This queue is live, yet destroying it from here must give the same code as a handle that
    // names no queue.
    expect_refused(
        {{"WinDestroyMsgQueue", [&] { return !WinDestroyMsgQueue(other.hmq); }, PMERR_INVALID_HMQ}},
        "another thread's queue");
    const std::pair<ULONG, const char*> bad_pointers[] = {
        {NULLHANDLE, "NULLHANDLE"},
        {ULONG(hwnd), "a window handle"},
        {0x4000FFFF, "a pointer-kind handle of an unused slot"}};
    // The window handle checks the kind, the last entry checks a slot with nothing in it.
    for (auto [bad, what] : bad_pointers)
        expect_refused(
            {{"WinDestroyPointer", [&] { return !WinDestroyPointer(HPTR(bad)); }, PMERR_INVALID_HPTR}}, what);
}

// The words in brackets in a row's name tell which argument is bad; the rest of the call is meant
// to be acceptable. Codes differ by cause: a missing pointer is an invalid parameter, a number
// beyond its limits is out of range, and a name or ID that cannot be found has a code of its own.
TEST_F(ArgumentsTest, NullPointersAndNumbersOutOfRangeAreRefused) {
    ULONG flags = FCF_TITLEBAR;
    // Stays unset, because the rows that pass it give a length of 0 or -5 and must be refused
    // before anything is written.
    char text[8];
    expect_refused(
        {
            {"WinGetMsg (no message)", [&] { return !WinGetMsg(hab, nullptr, NULLHANDLE, 0, 0); },
             PMERR_INVALID_PARAMETER},
            {"WinPeekMsg (no message)",
             [&] { return !WinPeekMsg(hab, nullptr, NULLHANDLE, 0, 0, PM_REMOVE); }, PMERR_INVALID_PARAMETER},
            {"WinDispatchMsg (no message)", [&] { return !WinDispatchMsg(hab, nullptr); },
             PMERR_INVALID_PARAMETER},
            {"WinRegisterClass (no name)", [&] { return !WinRegisterClass(hab, nullptr, PlainProc, 0, 0); },
             PMERR_INVALID_PARAMETER},
            {"WinRegisterClass (empty name)", [&] { return !WinRegisterClass(hab, "", PlainProc, 0, 0); },
             PMERR_INVALID_PARAMETER},
            {"WinRegisterClass (no procedure)", [&] { return !WinRegisterClass(hab, "X", nullptr, 0, 0); },
             PMERR_INVALID_PARAMETER},
            {"WinRegisterClass (window data)",
             [&] { return !WinRegisterClass(hab, "X", PlainProc, 0, 0x7FFFFFFF); }, PMERR_INVALID_PARAMETER},
            {"WinCreateWindow (no class)",
             [&] {
                 // A missing class name is answered like an unknown one, with
                 // PMERR_CLASS_NOT_FOUND, whereas WinRegisterClass calls it an invalid parameter.
                 return !WinCreateWindow(HWND_DESKTOP, nullptr, "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1,
                                         nullptr, nullptr);
             },
             PMERR_CLASS_NOT_FOUND},
            {"WinCreateWindow (unknown class)",
             [&] {
                 return !WinCreateWindow(HWND_DESKTOP, "NoSuchClass", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP,
                                         1, nullptr, nullptr);
             },
             PMERR_CLASS_NOT_FOUND},
            {"WinCreateWindow (negative width)",
             [&] {
                 return !WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, -1, 1, NULLHANDLE, HWND_TOP, 1,
                                         nullptr, nullptr);
             },
             PMERR_PARAMETER_OUT_OF_RANGE},
            {"WinCreateWindow (huge height)",
             [&] {
                 // The height is far above the accepted limit of 32767, so the call is refused
                 // instead of being cut down to size.
                 return !WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 1, 0x7FFFFFFF, NULLHANDLE,
                                         HWND_TOP, 1, nullptr, nullptr);
             },
             PMERR_PARAMETER_OUT_OF_RANGE},
            {"WinCreateStdWindow (no flags)",
             [&] {
                 return !WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, "Plain", "", 0, NULLHANDLE, 0, nullptr);
             },
             PMERR_INVALID_PARAMETER},
            {"WinCreateStdWindow (unknown client class)",
             [&] {
                 // The frame itself could be made; an unknown client class must still fail the
                 // whole call and return NULLHANDLE.
                 return !WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "NoSuchClass", "", 0, NULLHANDLE, 0,
                                            nullptr);
             },
             PMERR_CLASS_NOT_FOUND},
            {"WinSetWindowText (no text)", [&] { return !WinSetWindowText(hwnd, nullptr); },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindowText (no buffer)", [&] { return WinQueryWindowText(hwnd, 8, nullptr) == 0; },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindowText (no room)", [&] { return WinQueryWindowText(hwnd, 0, text) == 0; },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindowText (negative room)", [&] { return WinQueryWindowText(hwnd, -5, text) == 0; },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindowPos (no result)", [&] { return !WinQueryWindowPos(hwnd, nullptr); },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindowRect (no result)", [&] { return !WinQueryWindowRect(hwnd, nullptr); },
             PMERR_INVALID_PARAMETER},
            {"WinQueryWindow (relation)", [&] { return !WinQueryWindow(hwnd, 99); },
             PMERR_PARAMETER_OUT_OF_RANGE},
            {"WinSetWindowPos (negative size)",
             [&] { return !WinSetWindowPos(hwnd, HWND_TOP, 0, 0, -3, 5, SWP_SIZE); },
             PMERR_PARAMETER_OUT_OF_RANGE},
            {"WinCreateMsgQueue (negative size)",
             [&] {
                 // The fixture's thread would be refused for its existing queue before the size
                 // mattered, so a fresh thread makes the call. Errors are kept per anchor block,
                 // so the worker reads its own code and hands it back with the result. The row
                 // itself expects 0, since nothing failed on this thread.
                 std::promise<std::pair<bool, USHORT>> outcome;  // this thread has its queue already
                 std::thread([&] {
                     HAB other = WinInitialize(0);
                     bool refused = !WinCreateMsgQueue(other, -1);
                     // Read before WinTerminate, which ends the anchor block the error is kept
                     // for.
                     outcome.set_value({refused, ERRORIDERROR(WinGetLastError(other))});
                     WinTerminate(other);
                 }).join();
                 // The worker has been joined, so the value is already there and get does not
                 // wait.
                 auto [refused, error] = outcome.get_future().get();
                 return refused && error == PMERR_PARAMETER_OUT_OF_RANGE;
             },
             0},
            {"WinCreateMsgQueue (second queue)", [&] { return !WinCreateMsgQueue(hab, 0); },
             PMERR_MSG_QUEUE_ALREADY_EXISTS},
            {"WinInitialize (second time)", [&] { return !WinInitialize(0); }, PMERR_ALREADY_INITIALIZED},
            {"WinDlgBox (no procedure)",
             [&] {
                 return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, 1, nullptr) == DID_ERROR;
             },
             PMERR_INVALID_PARAMETER},
            {"WinDlgBox (no such template)",
             [&] {
                 // A missing template is also reported as DID_ERROR; the error code tells it from
                 // the missing procedure above.
                 return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PlainProc, NULLHANDLE, 999, nullptr) ==
                        DID_ERROR;
             },
             PMERR_RESOURCE_NOT_FOUND},
            {"WinLoadPointer (id 0)", [&] { return !WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 0); },
             PMERR_PARAMETER_OUT_OF_RANGE},
            {"WinLoadPointer (no such pointer)",
             [&] { return !WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 999); }, PMERR_RESOURCE_NOT_FOUND},
            {"WinLoadMenu (no such menu)", [&] { return !WinLoadMenu(hwnd, NULLHANDLE, 999); },
             PMERR_RESOURCE_NOT_FOUND},
            {"WinLoadMenu (another module)", [&] { return !WinLoadMenu(hwnd, 0x1234, 1); },
             PMERR_RESOURCE_NOT_FOUND},
        },
        "a bad argument");
}

// Sizes are refused beyond 32767; below that a window with a framebuffer of its own (a
// top-level window, a popup) is bounded by twice the desktop, so no caller's numbers alone
// allocate gigabytes. Its lower-left corner stays where it was asked; a child keeps its size.
// Positions far off every screen are taken as a million pixels off, so no sum overflows.
TEST_F(ArgumentsTest, HugeSizesAreBoundedAndFarPositionsDoNotOverflow) {
    // The structure starts zeroed, so a failed query gives zeros and not leftover values.
    auto position_of = [](HWND window) {
        SWP swp{};
        WinQueryWindowPos(window, &swp);
        return swp;
    };
    // 32767 is the largest size accepted, so the window is made, but with its size cut. On a
    // desktop 1000 pixels wide, for example, it would be 2000 wide.
    HWND top = WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 10, 20, 32767, 32767, NULLHANDLE, HWND_TOP, 1,
                               nullptr, nullptr);
    ASSERT_NE(top, NULLHANDLE);
    ASSERT_EQ(position_of(top).cx, 2 * desktop_width);  // hidden: no framebuffer yet
    ASSERT_EQ(position_of(top).cy, 2 * desktop_height);
    EXPECT_EQ(position_of(top).x, 10);
    EXPECT_EQ(position_of(top).y, 20);
    // The same bound must hold when an existing top-level window is resized, not just at creation.
    ASSERT_TRUE(WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 32767, 32767, SWP_SIZE));
    ASSERT_EQ(position_of(hwnd).cx, 2 * desktop_width);
    EXPECT_EQ(position_of(hwnd).y, 0) << "the lower-left corner stays";
    // Showing the windows after the size checks puts the bounded sizes to use.
    EXPECT_TRUE(WinShowWindow(top, TRUE));
    EXPECT_TRUE(WinShowWindow(hwnd, TRUE));
    // A child has no framebuffer of its own, so the bound of twice the desktop does not apply to
    // it and the full 32767 is kept.
    HWND child = create(top);
    ASSERT_TRUE(WinSetWindowPos(child, HWND_TOP, 0, 0, 32767, 32767, SWP_SIZE));
    EXPECT_EQ(position_of(child).cx, 32767);
    // The two ends of the 32-bit signed range. The lower one is written as a subtraction because
    // the literal 0x80000000 would be unsigned.
    for (LONG far : {LONG(0x7FFFFFFF), LONG(-0x7FFFFFFF - 1)}) {
        // SWP_MOVE alone is given, so the zero sizes are ignored and the child stays 32767 wide.
        ASSERT_TRUE(WinSetWindowPos(child, HWND_TOP, far, far, 0, 0, SWP_MOVE));
        // 0x100000 is 1048576. Adding the largest size gives 1048576 + 32767 = 1081343, which fits
        // easily in 32 bits, while 0x7FFFFFFF + 32767 would not.
        EXPECT_EQ(position_of(child).x, far > 0 ? 0x100000 : -0x100000);
        EXPECT_EQ(position_of(child).y, far > 0 ? 0x100000 : -0x100000);
        // Repeats the check at creation, where position and size arrive together, with a window
        // visible from the start.
        HWND placed = WinCreateWindow(top, "Plain", "", WS_VISIBLE, far, far, 32767, 32767, NULLHANDLE,
                                      HWND_TOP, 2, nullptr, nullptr);
        EXPECT_EQ(position_of(placed).x, far > 0 ? 0x100000 : -0x100000);
        // Invalidating and updating the parent makes the library work with the far-off children's
        // rectangles, where an overflowing sum would do its harm.
        EXPECT_TRUE(WinInvalidateRect(top, nullptr, FALSE));
        EXPECT_TRUE(WinUpdateWindow(top));
    }
    // The children made in the loop go with their parent.
    EXPECT_TRUE(WinDestroyWindow(top));
}

// The calls are made on a thread that has an anchor block but no message queue. Their outcomes are
// collected there and checked after the join, so the two threads do not use the vector at the same
// time.
TEST_F(ArgumentsTest, CallsWithoutAQueueFailWithNoQueue) {
    std::vector<std::pair<bool, USHORT>> outcomes;
    std::thread([&] {
        HAB other = WinInitialize(0);
        QMSG qmsg;
        // The argument is evaluated before the body runs, so the library call comes first and its
        // error is read straight after, on the same thread.
        auto note = [&](bool refused) {
            outcomes.push_back({refused, ERRORIDERROR(WinGetLastError(other))});
        };
        note(!WinGetMsg(other, &qmsg, NULLHANDLE, 0, 0));
        note(!WinPeekMsg(other, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
        // The class is registered and the other arguments are valid, which leaves the missing
        // queue as the reason for refusal.
        note(!WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 1, nullptr,
                              nullptr));
        // NULLHANDLE means the caller's own queue here, and this thread has none.
        note(!WinPostMsg(NULLHANDLE, WM_USER, nullptr, nullptr));
        note(!WinSendMsg(hwnd, WM_USER, nullptr,
                         nullptr));  // a send to another thread needs a queue to wait in
        WinTerminate(other);
    }).join();
    for (auto [refused, error] : outcomes) {
        EXPECT_TRUE(refused);
        EXPECT_EQ(error, PMERR_NO_MSG_QUEUE);
    }
}

// With every handle taken, a new window fails with its own code and leaves nothing behind:
// no window half made in the tree, whatever the number of attempts.
TEST_F(ArgumentsTest, AFullHandleTableRefusesNewWindowsWithItsOwnCodeAndKeepsNothing) {
    WinRegisterClass(hab, "Plain", PlainProc, 0, 0);
    // The desktop's list of children is shared library state, so it is read under the core lock.
    // The guard is released on return, before the test makes further calls.
    auto top_level_count = [] {
        std::lock_guard guard(win::core_lock());
        return win::desktop()->children.size();
    };
    size_t windows_before = top_level_count();
    std::vector<uint32_t> fillers;
    // Gives the filler handles an address to refer to; its value is not used.
    static int filler;
    ::testing::internal::CaptureStderr();
    while (uint32_t handle = win::handle_create(win::HandleKind::Pointer, &filler)) fillers.push_back(handle);
    // Many attempts show that failures do not add up, either as windows left in the tree or as
    // repeated messages on the error stream.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ASSERT_EQ(WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 5, 5, NULLHANDLE, HWND_TOP, 1, nullptr,
                                  nullptr),
                  NULLHANDLE);
        // The code is compared in its low 16 bits, without the severity above them.
        ASSERT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_HANDLE_TABLE_FULL));
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    // Counted while the table is still full, so it shows what the failed attempts themselves left
    // behind.
    size_t windows_while_full = top_level_count();
    // The handles go back before the checks below, because the window created at the end needs a
    // free one.
    for (uint32_t handle : fillers) win::handle_release(handle);
    // Shows that creation failed because the table was filled, and not because handles ran out
    // early.
    EXPECT_GT(fillers.size(), 60000u);
    EXPECT_EQ(windows_while_full, windows_before) << "failed windows stay in the tree";
    // One line break means one message, although a thousand windows were refused.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("handle table is full"), std::string::npos) << said;
    // The failure must not outlast its cause: with the fillers released, the same call succeeds.
    EXPECT_NE(
        WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 5, 5, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr),
        NULLHANDLE)
        << "room again once handles are given back";
}

// Needs no window, anchor block or queue, so it is a plain TEST without the fixture. DosBeep
// returns its error code directly and leaves nothing for WinGetLastError.
TEST(KernelArgumentsTest, BeepFrequencyOutOfRangeIsRefusedAtOnce) {
    // Zero, the first value above the upper limit of 32767, and the largest 32-bit number.
    for (ULONG frequency : {0ul, 32768ul, 0xFFFFFFFFul})
        EXPECT_EQ(DosBeep(frequency, 10), ULONG(ERROR_INVALID_FREQUENCY));
}

}  // namespace
}  // namespace pm::test
