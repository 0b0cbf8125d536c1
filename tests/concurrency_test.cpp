// Messages between threads under load: several threads posting and sending to one window while
// it runs, sends that cross back and forth, a window or a whole thread that goes away while a
// send to it waits, a full queue, and windows created and destroyed while other threads look
// at them. Built for ThreadSanitizer too (see the CI job): a data race is a failure here.
//
// A deadlock shows as a test that never ends; the watchdog turns it into a failure with a
// message instead of a hung CI job.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

constexpr ULONG WM_COUNTED_POST = WM_USER + 10;
constexpr ULONG WM_COUNTED_SEND = WM_USER + 11;
constexpr ULONG WM_WORKER_DONE = WM_USER + 12;
constexpr ULONG WM_ASK_BACK = WM_USER + 13;
constexpr ULONG WM_ANSWER = WM_USER + 14;
constexpr ULONG WM_BLOCK = WM_USER + 15;
constexpr ULONG WM_DESTROY_SELF = WM_USER + 16;

// Aborts the process when a test runs far longer than any sound run could: a deadlock.
class Watchdog {
public:
    explicit Watchdog(const char* what) : what_(what), thread_([this] { watch(); }) {}
    ~Watchdog() {
        done_.set_value();
        thread_.join();
    }

private:
    void watch() {
        if (done_.get_future().wait_for(std::chrono::minutes(3)) == std::future_status::ready) return;
        std::fprintf(stderr, "deadlock: %s did not finish\n", what_);
        std::abort();
    }
    const char* what_;
    std::promise<void> done_;
    std::thread thread_;
};

// What the receiving window saw, per sender and per way of delivery. Touched only by the
// receiving thread.
struct Received {
    std::map<ULONG, std::vector<ULONG>> posted;  // sender -> sequence numbers in arrival order
    std::map<ULONG, std::vector<ULONG>> sent;
    int workers_done = 0;
};
Received* received = nullptr;
std::atomic<HWND> partner{0};  // the window WM_ASK_BACK asks

MRESULT EXPENTRY ReceiverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_COUNTED_POST: received->posted[LONGFROMMP(mp1)].push_back(LONGFROMMP(mp2)); return nullptr;
        case WM_COUNTED_SEND:
            received->sent[LONGFROMMP(mp1)].push_back(LONGFROMMP(mp2));
            return MRFROMLONG(LONGFROMMP(mp2) + 1);
        case WM_WORKER_DONE: ++received->workers_done; return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Answers WM_ASK_BACK by sending WM_ANSWER to the partner window, which may be the asker.
MRESULT EXPENTRY PingPongProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_ASK_BACK: return MRFROMLONG(LONGFROMMR(WinSendMsg(partner, WM_ANSWER, mp1, nullptr)) + 1);
        case WM_ANSWER: return MRFROMLONG(LONGFROMMP(mp1) * 2);
        case WM_BLOCK:
            static_cast<std::promise<void>*>(PVOIDFROMMP(mp1))->get_future().wait();
            return nullptr;
        case WM_DESTROY_SELF: WinDestroyWindow(hwnd); return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A connected thread for the duration of `body`, which gets its anchor block.
template <typename Body>
void as_connected_thread(Body body) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    body(hab);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// Handles what comes until `flag` is set.
void serve_until(HAB hab, const std::atomic<bool>& flag) {
    QMSG qmsg;
    while (!flag) {
        if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &qmsg);
        else
            std::this_thread::yield();
    }
}

// Posts, waiting while the queue is full; counts the refusals.
void post_until_taken(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, std::atomic<int>& refusals) {
    while (!WinPostMsg(hwnd, msg, mp1, mp2)) {
        ++refusals;
        std::this_thread::yield();
    }
}

class ConcurrencyTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        register_class("Receiver", ReceiverProc);
        register_class("PingPong", PingPongProc);
        received = &record;
    }
    void TearDown() override {
        received = nullptr;
        WindowTest::TearDown();
    }
    HWND create(PCSZ class_name) { return plain_window(class_name); }
    void run_until_workers_done(int workers) {
        QMSG qmsg;
        while (record.workers_done < workers && WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &qmsg);
    }
    Received record;
};

TEST_F(ConcurrencyTest, EveryMessageFromManyThreadsArrivesOnceAndInEachSendersOrder) {
    Watchdog watchdog("posting and sending from eight threads");
    constexpr int kPosters = 4, kSenders = 4, kEach = 2000;
    HWND window = create("Receiver");
    ASSERT_NE(window, NULLHANDLE);
    std::atomic<int> refusals{0}, wrong_answers{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kPosters + kSenders; ++w) {
        workers.emplace_back([&, w] {
            as_connected_thread([&](HAB) {
                for (ULONG n = 0; n < kEach; ++n) {
                    if (w < kPosters) {
                        post_until_taken(window, WM_COUNTED_POST, MPFROMLONG(w), MPFROMLONG(n), refusals);
                    } else if (LONGFROMMR(WinSendMsg(window, WM_COUNTED_SEND, MPFROMLONG(w),
                                                     MPFROMLONG(n))) != n + 1) {
                        ++wrong_answers;
                    }
                }
                post_until_taken(window, WM_WORKER_DONE, nullptr, nullptr, refusals);
            });
        });
    }
    run_until_workers_done(kPosters + kSenders);
    for (auto& worker : workers) worker.join();

    std::vector<ULONG> in_order(kEach);
    for (ULONG n = 0; n < kEach; ++n) in_order[n] = n;
    for (int w = 0; w < kPosters + kSenders; ++w) {
        const auto& seen = w < kPosters ? record.posted[w] : record.sent[w];
        EXPECT_EQ(seen, in_order) << "worker " << w << ": each message once, in the order it went";
    }
    EXPECT_EQ(wrong_answers, 0) << "every sender got its own answer";
    std::printf("[ figures  ] %d threads, %d messages, %d posts refused while full and retried\n",
                kPosters + kSenders, (kPosters + kSenders) * kEach, refusals.load());
}

TEST_F(ConcurrencyTest, SendsCrossingBetweenTwoThreadsBothWaysDoNotDeadlock) {
    Watchdog watchdog("sends crossing between two threads");
    constexpr int kRounds = 2000;
    HWND mine = create("PingPong");
    std::promise<HWND> theirs_ready;
    std::atomic<bool> other_done{false}, stop{false};
    std::atomic<int> wrong{0};
    // Both threads send WM_ASK_BACK to the other at the same time; each answer is a send back
    // to the asker, which must be handled while the asker itself waits (A->B->A).
    std::thread other([&] {
        as_connected_thread([&](HAB other_hab) {
            HWND theirs = create("PingPong");
            theirs_ready.set_value(theirs);
            for (int n = 0; n < kRounds; ++n)
                if (LONGFROMMR(WinSendMsg(mine, WM_ASK_BACK, MPFROMLONG(n), nullptr)) != ULONG(2 * n + 1))
                    ++wrong;
            other_done = true;
            serve_until(other_hab, stop);
        });
    });
    HWND theirs = theirs_ready.get_future().get();
    partner = theirs;  // both procedures answer by asking `theirs`: A->B->A and B->B (own, nested)
    for (int n = 0; n < kRounds; ++n)
        if (LONGFROMMR(WinSendMsg(theirs, WM_ASK_BACK, MPFROMLONG(n), nullptr)) != ULONG(2 * n + 1)) ++wrong;
    serve_until(hab, other_done);  // the other thread may still be sending to us
    stop = true;
    other.join();
    EXPECT_EQ(wrong, 0);
}

// The receiver is busy; a second thread sends to it; the receiver then destroys the target
// window (or its whole queue) before it gets to the send. The sender must come back with the
// failure value and PMERR_RECEIVER_GONE, never wait for ever.
enum class Departure { WindowDestroyed, QueueDestroyed, ThreadEndsWithoutCleanUp };

class ReceiverGoneTest : public ConcurrencyTest, public ::testing::WithParamInterface<Departure> {};

TEST_P(ReceiverGoneTest, AWaitingSendFailsCleanly) {
    Watchdog watchdog("a send to a window that goes away");
    std::promise<HWND> target_ready;
    std::promise<void> release_receiver;
    std::thread receiver([&] {
        HAB receiver_hab = WinInitialize(0);
        HMQ receiver_hmq = WinCreateMsgQueue(receiver_hab, 0);
        HWND target = create("PingPong");
        target_ready.set_value(target);
        WinSendMsg(target, WM_BLOCK, MPFROMP(&release_receiver), nullptr);  // busy until released
        switch (GetParam()) {
            case Departure::WindowDestroyed: {
                WinDestroyWindow(target);
                QMSG qmsg;  // the waiting send is met in the next fetch
                WinPeekMsg(receiver_hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE);
                break;
            }
            case Departure::QueueDestroyed: break;
            case Departure::ThreadEndsWithoutCleanUp: return;  // a careless program
        }
        WinDestroyMsgQueue(receiver_hmq);
        WinTerminate(receiver_hab);
    });
    HWND target = target_ready.get_future().get();
    std::promise<std::pair<MRESULT, ERRORID>> outcome;
    std::thread sender([&] {
        as_connected_thread([&](HAB sender_hab) {
            MRESULT result = WinSendMsg(target, WM_ANSWER, MPFROMLONG(21), nullptr);
            outcome.set_value({result, WinGetLastError(sender_hab)});
        });
    });
    // Wait until the send is queued at the receiver, then let the receiver go on.
    for (;;) {
        std::shared_ptr<win::Queue> queue;
        {
            std::lock_guard guard(win::core_lock());
            auto* window = static_cast<win::Window*>(win::handle_object(target, win::HandleKind::Window));
            if (window) queue = window->queue;
        }
        ASSERT_TRUE(queue);
        std::lock_guard guard(queue->lock);
        if (!queue->sends.empty()) break;
        std::this_thread::yield();
    }
    release_receiver.set_value();
    receiver.join();
    auto [result, error] = outcome.get_future().get();
    sender.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ERRORIDERROR(error), PMERR_RECEIVER_GONE);
    EXPECT_FALSE(WinIsWindow(hab, target) && GetParam() != Departure::ThreadEndsWithoutCleanUp);
}

INSTANTIATE_TEST_SUITE_P(Departures, ReceiverGoneTest,
                         ::testing::Values(Departure::WindowDestroyed, Departure::QueueDestroyed,
                                           Departure::ThreadEndsWithoutCleanUp));

class FullQueueTest : public ConcurrencyTest {
protected:
    void SetUp() override {
        queue_size = 8;
        ConcurrencyTest::SetUp();
    }
};

TEST_F(FullQueueTest, AFullQueueRefusesFurtherPostsAndKeepsWhatItHolds) {
    HWND window = create("Receiver");
    ULONG accepted = 0;
    ERRORID error = 0;
    std::thread poster([&] {
        as_connected_thread([&](HAB poster_hab) {
            while (WinPostMsg(window, WM_COUNTED_POST, MPFROMLONG(0), MPFROMLONG(accepted))) ++accepted;
            error = WinGetLastError(poster_hab);
            // Still refused, not silently dropped, on a second try.
            EXPECT_FALSE(WinPostMsg(window, WM_COUNTED_POST, MPFROMLONG(0), MPFROMLONG(accepted)));
        });
    });
    poster.join();
    EXPECT_EQ(accepted, 8u);
    EXPECT_EQ(ERRORIDERROR(error), PMERR_QUEUE_FULL);
    // WM_QUIT still gets in, so a full queue cannot keep a program from ending.
    EXPECT_TRUE(WinPostMsg(window, WM_QUIT, nullptr, nullptr));
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    std::vector<ULONG> expected{0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(record.posted[0], expected);
    EXPECT_TRUE(WinPostMsg(window, WM_COUNTED_POST, MPFROMLONG(0), MPFROMLONG(8)))
        << "room again once drained";
}

// A filtered WinGetMsg passes over messages that do not match and sleeps until one that does
// arrives: it must not spin over the ones it leaves.
TEST_F(ConcurrencyTest, AFilteredWaitSleepsWhileOtherMessagesWait) {
    HWND window = create("Receiver");
    ASSERT_TRUE(WinPostMsg(window, WM_COUNTED_POST, MPFROMLONG(0), MPFROMLONG(0)));
    std::shared_ptr<win::Queue> queue = win::this_thread().queue;
    std::atomic<bool> slept{false};
    std::thread poster([&] {
        as_connected_thread([&](HAB) {
            // Up to a minute for the receiver to go to sleep; a spinning one never does.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!slept && std::chrono::steady_clock::now() < give_up) {
                std::lock_guard guard(queue->lock);
                slept = queue->owner_sleep != win::Queue::Sleep::Awake;
            }
            WinPostMsg(window, WM_WORKER_DONE, nullptr, nullptr);
        });
    });
    QMSG qmsg;
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, WM_WORKER_DONE, WM_WORKER_DONE));
    poster.join();
    EXPECT_EQ(qmsg.msg, WM_WORKER_DONE);
    EXPECT_TRUE(slept) << "the filtered WinGetMsg never went to sleep";
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_COUNTED_POST) << "the message passed over is still there";
}

// Windows come and go on one thread while others post to them, send to them and query them by
// handle. Every call on a handle that died meanwhile fails cleanly; nothing reads freed memory
// (ThreadSanitizer and AddressSanitizer builds watch that).
TEST_F(ConcurrencyTest, WindowsDestroyedWhileOtherThreadsUseTheirHandles) {
    Watchdog watchdog("windows destroyed under other threads' calls");
    constexpr int kWindows = 400, kUsers = 3;
    std::atomic<HWND> current{0};
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    std::atomic<HWND> seen{0};  // a window some user thread reached while it lived
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u) {
        users.emplace_back([&] {
            as_connected_thread([&](HAB user_hab) {
                ++connected;
                char text[16];
                SWP swp;
                RECTL rect;
                while (!stop) {
                    HWND hwnd = current;
                    WinPostMsg(hwnd, WM_ANSWER, nullptr, nullptr);
                    WinSendMsg(hwnd, WM_ANSWER, MPFROMLONG(1), nullptr);
                    WinIsWindow(user_hab, hwnd);
                    WinIsWindowVisible(hwnd);
                    WinQueryWindowText(hwnd, sizeof text, text);
                    WinQueryWindowTextLength(hwnd);
                    WinQueryWindowPos(hwnd, &swp);
                    if (WinQueryWindowRect(hwnd, &rect) && hwnd == current) seen = hwnd;
                    WinQueryWindow(hwnd, QW_PARENT);
                    WinWindowFromID(hwnd, 1);
                    WinSetWindowText(hwnd, "other");
                    WinShowWindow(hwnd, TRUE);  // refused: not this thread's
                    WinDestroyWindow(hwnd);     // refused: not this thread's
                    WinInvalidateRect(hwnd, nullptr, FALSE);
                }
            });
        });
    }
    while (connected < kUsers) std::this_thread::yield();
    QMSG qmsg;
    for (int n = 0; n < kWindows; ++n) {
        HWND hwnd = create("PingPong");
        current = hwnd;
        // Change it while others read it, and destroy it only once one of them has reached it.
        WinShowWindow(hwnd, TRUE);
        WinSetWindowPos(hwnd, HWND_TOP, n % 50, n % 30, 10 + n % 20, 10 + n % 10, SWP_MOVE | SWP_SIZE);
        WinSetWindowText(hwnd, "mine");
        while (seen != hwnd) {
            if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &qmsg);
            else
                std::this_thread::yield();
        }
        EXPECT_TRUE(WinDestroyWindow(hwnd));
    }
    stop = true;
    // Users may be waiting in a send to a window that is gone or to us: keep serving.
    std::atomic<int> finished{0};
    std::vector<std::thread> joiners;
    for (auto& user : users)
        joiners.emplace_back([&] {
            user.join();
            ++finished;
        });
    while (finished < kUsers) {
        if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &qmsg);
        else
            std::this_thread::yield();
    }
    for (auto& joiner : joiners) joiner.join();
}

// The owner maximises, restores and minimises its frame while another thread reads where it is
// and in which state: the reader never sees a frame both minimised and maximised.
TEST_F(ConcurrencyTest, AFramesStateChangesWhileAnotherThreadReadsIt) {
    Watchdog watchdog("frame state changed under another thread's queries");
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Receiver", "", 0, NULLHANDLE, 0,
                                    &client);
    ASSERT_NE(frame, NULLHANDLE);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, both{0};
    std::thread reader([&] {
        SWP swp;
        while (!stop) {
            if (WinQueryWindowPos(frame, &swp) && (swp.fl & SWP_MINIMIZE) && (swp.fl & SWP_MAXIMIZE)) ++both;
            WinIsWindowVisible(frame);
            ++reads;
        }
    });
    const USHORT commands[] = {SC_MAXIMIZE, SC_RESTORE,  SC_MINIMIZE, SC_RESTORE,
                               SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE};
    for (int round = 0; round < 200 || reads < 100; ++round)
        for (USHORT command : commands)
            WinSendMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    stop = true;
    reader.join();
    EXPECT_EQ(both, 0);
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), 0u);
    EXPECT_TRUE(WinDestroyWindow(frame));
}

}  // namespace
}  // namespace pm::test
