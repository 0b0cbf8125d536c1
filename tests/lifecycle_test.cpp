// A window's life at its edges: still a window for its own thread while it is being destroyed,
// destroyed with its thread when that thread ends without tearing down, and its handle stale
// for good afterwards, however many windows come after it.
#include <future>
#include <thread>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

constexpr ULONG WM_ANSWER = WM_USER + 1;  // answers 42

// What a window saw of itself, or of its parent, from inside its WM_DESTROY.
struct InDestroy {
    HWND hwnd = 0;
    ULONG own_answer = 0, parent_answer = 0;
    BOOL text_set = FALSE, is_window = FALSE, parent_is_window = FALSE;
    std::string text;
};
std::vector<InDestroy>* seen = nullptr;
std::atomic<int> destroys{0};

MRESULT EXPENTRY LifeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_ANSWER: return MRFROMLONG(42);
        case WM_DESTROY: {
            ++destroys;
            if (!seen) return nullptr;
            InDestroy s;
            s.hwnd = hwnd;
            s.own_answer = LONGFROMMR(WinSendMsg(hwnd, WM_ANSWER, nullptr, nullptr));
            s.text_set = WinSetWindowText(hwnd, "going");
            char text[16] = "";
            WinQueryWindowText(hwnd, sizeof text, text);
            s.text = text;
            s.is_window = WinIsWindow(0, hwnd);
            HWND parent = WinQueryWindow(hwnd, QW_PARENT);
            if (parent != HWND_DESKTOP) {
                s.parent_answer = LONGFROMMR(WinSendMsg(parent, WM_ANSWER, nullptr, nullptr));
                s.parent_is_window = WinIsWindow(0, parent);
            }
            seen->push_back(s);
            return nullptr;
        }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class LifecycleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        register_class("Life", LifeProc);
        destroys = 0;
    }
    void TearDown() override {
        seen = nullptr;
        WindowTest::TearDown();
    }
    HWND make(HWND parent, ULONG id) { return plain_window("Life", "alive", id, parent); }
};

TEST_F(LifecycleTest, InItsWM_DESTROYAWindowIsStillAWindowToItselfAndToItsChildren) {
    std::vector<InDestroy> record;
    seen = &record;
    HWND parent = make(HWND_DESKTOP, 1);
    HWND child = make(parent, 2);
    ASSERT_TRUE(parent && child);
    ASSERT_TRUE(WinDestroyWindow(parent));
    ASSERT_EQ(record.size(), 2u);
    // The parent hears first, then its child, which may still ask its parent.
    EXPECT_EQ(record[0].hwnd, parent);
    EXPECT_EQ(record[1].hwnd, child);
    for (const InDestroy& s : record) {
        SCOPED_TRACE(s.hwnd);
        EXPECT_EQ(s.own_answer, 42u);
        EXPECT_TRUE(s.text_set);
        EXPECT_EQ(s.text, "going");
        EXPECT_TRUE(s.is_window);
    }
    EXPECT_EQ(record[1].parent_answer, 42u);
    EXPECT_TRUE(record[1].parent_is_window);
    // Once freed, neither is a window any more.
    EXPECT_FALSE(WinIsWindow(hab, parent));
    EXPECT_FALSE(WinIsWindow(hab, child));
    EXPECT_EQ(WinSendMsg(parent, WM_ANSWER, nullptr, nullptr), nullptr);
}

// Another thread sees a dying window as gone already: it may be freed at any moment.
TEST_F(LifecycleTest, ToOtherThreadsADyingWindowIsGone) {
    std::promise<void> asked;
    std::promise<BOOL> answer;
    HWND hwnd = make(HWND_DESKTOP, 1);
    static std::promise<void>* in_destroy;
    static std::future<void>* go_on;
    std::promise<void> entered;
    in_destroy = &entered;
    std::future<void> asked_future = asked.get_future();
    go_on = &asked_future;
    ASSERT_TRUE(WinRegisterClass(
        hab, "SlowDeath",
        [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
            if (m == WM_DESTROY) {
                in_destroy->set_value();
                go_on->wait();
            }
            return WinDefWindowProc(h, m, a, b);
        },
        0, 0));
    HWND slow = WinCreateWindow(HWND_DESKTOP, "SlowDeath", "", 0, 0, 0, 1, 1, NULLHANDLE, HWND_TOP, 5,
                                nullptr, nullptr);
    std::thread other([&] {
        entered.get_future().wait();
        answer.set_value(WinIsWindow(0, slow));
        asked.set_value();
    });
    WinDestroyWindow(slow);
    other.join();
    EXPECT_FALSE(answer.get_future().get());
    WinDestroyWindow(hwnd);
}

// A thread that ends while still connected has its windows destroyed for it: each hears
// WM_DESTROY, its handle goes stale and its host window leaves the desktop.
TEST_F(LifecycleTest, AThreadThatEndsWithoutTearingDownTakesItsWindowsWithIt) {
    struct Case {
        const char* name;
        bool with_queue;
    };
    for (Case c : {Case{"anchor and queue left", true}, Case{"anchor only", false}}) {
        SCOPED_TRACE(c.name);
        destroys = 0;
        HWND frame = NULLHANDLE, child = NULLHANDLE;
        size_t windows_before = desktop->windows().size();
        std::thread forgetful([&] {
            HAB other = WinInitialize(0);
            if (!c.with_queue) return;
            WinCreateMsgQueue(other, 0);
            WinRegisterClass(other, "Life", LifeProc, 0, 0);
            ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
            HWND client = NULLHANDLE;
            frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Life", "Forgotten", 0, NULLHANDLE,
                                       0, &client);
            child = client;
        });
        forgetful.join();
        if (c.with_queue) {
            ASSERT_NE(frame, NULLHANDLE);
            EXPECT_EQ(destroys.load(), 1) << "the client heard WM_DESTROY";
            EXPECT_FALSE(WinIsWindow(hab, frame));
            EXPECT_FALSE(WinIsWindow(hab, child));
            EXPECT_FALSE(WinPostMsg(frame, WM_ANSWER, nullptr, nullptr));
        }
        EXPECT_EQ(desktop->windows().size(), windows_before) << "no frame stays on the desktop";
    }
    // The ended threads' anchor blocks are gone too: this thread's still works.
    EXPECT_NE(make(HWND_DESKTOP, 9), NULLHANDLE);
}

// However many windows come after it, a destroyed window's handle never names a window
// again. With one free slot left in the table, every new window takes that slot: after its
// last generation the slot is retired instead of starting over.
TEST_F(LifecycleTest, AStaleHandleNeverComesBackToLife) {
    static int filler;
    std::vector<uint32_t> fillers;
    ::testing::internal::CaptureStderr();
    while (uint32_t handle = win::handle_create(win::HandleKind::Pointer, &filler)) fillers.push_back(handle);
    ASSERT_FALSE(fillers.empty());
    win::handle_release(fillers.back());
    fillers.pop_back();
    HWND first = make(HWND_DESKTOP, 1);
    ASSERT_NE(first, NULLHANDLE);
    WinDestroyWindow(first);
    int made = 1, revived = 0;
    for (int i = 0; i < 5000; ++i) {
        HWND next = make(HWND_DESKTOP, 1);
        if (!next) break;
        ++made;
        revived += next == first;
        revived += WinIsWindow(hab, first) ? 1 : 0;
        WinDestroyWindow(next);
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(revived, 0);
    EXPECT_LE(made, 0x0FFF) << "at most one window for each generation of the slot";
    EXPECT_LT(made, 5000) << "then the slot was retired, and the table was full";
    EXPECT_FALSE(WinIsWindow(hab, first));
    EXPECT_EQ(WinSendMsg(first, WM_ANSWER, nullptr, nullptr), nullptr);
    for (uint32_t handle : fillers) win::handle_release(handle);
    EXPECT_NE(make(HWND_DESKTOP, 2), NULLHANDLE) << "other slots serve on";
}

}  // namespace
}  // namespace pm::test
