// What a message costs: posting, getting and dispatching, sending on the same thread and to
// another thread, and how soon a thread blocked in WinGetMsg wakes for a posted message.
//
// Everything goes through the public API, with the headless host installed so that no display
// is needed. The same run measures SDL's own event queue and two floors (a plain ring buffer
// with a function call, and a mutex + deque + condition variable) as yardsticks for the same
// machine and the same moment.
//
// The main thread holds the benchmarks' anchor block and queue; a second thread, started for
// the cross-thread cases, runs a get-and-dispatch loop on a window of its own.
//
// With --host-window the main thread runs on the real (SDL) host instead, with a frame window
// shown on the display, to show that an open host window does not change the figures: the
// message loop does not touch the host while posted messages wait.
#include <pm.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kBenchMessage = WM_USER + 1;
constexpr ULONG kWakeMessage = WM_USER + 2;
constexpr int kBatch = 1000;

HAB main_anchor = NULLHANDLE;
HWND main_window = NULLHANDLE;
std::atomic<uint64_t> handled{0};

MRESULT EXPENTRY CountingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == kBenchMessage) {
        handled.fetch_add(1, std::memory_order_relaxed);
        return MRFROMLONG(1);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- The receiving thread for cross-thread cases ------------------------------------------

// Where the threads run. Waking a thread on another processor adds that processor's way out
// of idle and, on a virtual machine, an interrupt between processors (about 50 µs on the
// two-core machine these figures come from, alike for every queue), and which case a run gets
// is luck. The cross-thread cases and their floor all run sender and receiver on the first
// processor, so that they measure the wake-up itself: the system calls, the switch, the queue.
void run_on_first_processor() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
}

// For the time of a benchmark: the sender on the first processor, then free again.
class SenderPlaced {
public:
    SenderPlaced() {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        run_on_first_processor();
    }
    ~SenderPlaced() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

// When the last kWakeMessage was posted, and how long after that the receiver ran (ns). The
// stamp is kept here rather than in mp1, which holds only 32 bits of it on some platforms.
std::atomic<int64_t> wake_posted_ns{0};
std::atomic<int64_t> wake_latency_ns{-1};

MRESULT EXPENTRY ReceiverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == kWakeMessage) {
        int64_t now = Clock::now().time_since_epoch().count();
        wake_latency_ns.store(now - wake_posted_ns.load(std::memory_order_acquire),
                              std::memory_order_release);
        return nullptr;
    }
    return CountingProc(hwnd, msg, mp1, mp2);
}

class Receiver {
public:
    Receiver() {
        std::promise<HWND> ready;
        auto window = ready.get_future();
        thread_ = std::thread([&ready] {
            run_on_first_processor();
            HAB hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "BenchReceiver", ReceiverProc, 0, 0);
            HWND hwnd = WinCreateWindow(HWND_DESKTOP, "BenchReceiver", "", 0, 0, 0, 10, 10, NULLHANDLE,
                                        HWND_TOP, 2, nullptr, nullptr);
            ready.set_value(hwnd);
            QMSG qmsg;
            while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
            WinDestroyWindow(hwnd);
            WinTerminate(hab);
        });
        window_ = window.get();
    }
    ~Receiver() {
        WinPostMsg(window_, WM_QUIT, nullptr, nullptr);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    std::thread thread_;
    HWND window_ = NULLHANDLE;
};

// ---- Our message queue ----------------------------------------------------------------------

void PostGetDispatch(benchmark::State& state) {
    QMSG qmsg;
    for (auto _ : state) {
        WinPostMsg(main_window, kBenchMessage, nullptr, nullptr);
        WinGetMsg(main_anchor, &qmsg, NULLHANDLE, 0, 0);
        WinDispatchMsg(main_anchor, &qmsg);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PostGetDispatch);

void PostBatchThenDrain(benchmark::State& state) {
    QMSG qmsg;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) WinPostMsg(main_window, kBenchMessage, nullptr, nullptr);
        for (int i = 0; i < kBatch; ++i) {
            WinGetMsg(main_anchor, &qmsg, NULLHANDLE, 0, 0);
            WinDispatchMsg(main_anchor, &qmsg);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PostBatchThenDrain);

void SendSameThread(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WinSendMsg(main_window, kBenchMessage, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendSameThread);

void SendCrossThread(benchmark::State& state) {
    SenderPlaced placed;
    Receiver receiver;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WinSendMsg(receiver.window(), kBenchMessage, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendCrossThread)->UseRealTime();

// Percentiles of a set of latencies, in microseconds, as counters.
void report_percentiles(benchmark::State& state, std::vector<int64_t>& latencies_ns) {
    if (latencies_ns.empty()) return;
    std::sort(latencies_ns.begin(), latencies_ns.end());
    auto at = [&](double fraction) {
        return double(latencies_ns[size_t(fraction * double(latencies_ns.size() - 1))]) / 1000.0;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Waits until the other thread is asleep again, so that each post is a true wake-up.
void let_receiver_fall_asleep() {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

void CrossThreadWakeUp(benchmark::State& state) {
    SenderPlaced placed;
    Receiver receiver;
    std::vector<int64_t> latencies;
    for (auto _ : state) {
        let_receiver_fall_asleep();
        wake_latency_ns.store(-1, std::memory_order_relaxed);
        wake_posted_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        WinPostMsg(receiver.window(), kWakeMessage, nullptr, nullptr);
        int64_t latency;
        while ((latency = wake_latency_ns.load(std::memory_order_acquire)) < 0) {
        }
        latencies.push_back(latency);
        state.SetIterationTime(double(latency) / 1e9);
    }
    report_percentiles(state, latencies);
}
BENCHMARK(CrossThreadWakeUp)->UseManualTime()->Iterations(2000);

// ---- SDL2's event queue ---------------------------------------------------------------------

void SdlPushPeep(benchmark::State& state) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_Event out;
    for (auto _ : state) {
        SDL_PushEvent(&event);
        SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SdlPushPeep);

// ---- Floors ----------------------------------------------------------------------------------

struct Message {
    PFNWP proc;
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};

// A window procedure called through a function pointer the compiler cannot see through: what a
// same-thread send is measured against.
void FloorFunctionPointerCall(benchmark::State& state) {
    PFNWP volatile proc = CountingProc;
    for (auto _ : state) {
        benchmark::DoNotOptimize(proc(main_window, kBenchMessage, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorFunctionPointerCall);

void FloorRingBufferCall(benchmark::State& state) {
    std::array<Message, 1024> ring{};
    size_t head = 0, tail = 0;
    for (auto _ : state) {
        ring[head++ % ring.size()] = {CountingProc, main_window, kBenchMessage, nullptr, nullptr};
        benchmark::ClobberMemory();
        const Message& m = ring[tail++ % ring.size()];
        benchmark::DoNotOptimize(m.proc(m.hwnd, m.msg, m.mp1, m.mp2));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorRingBufferCall);

struct LockedQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Message> messages;

    void push(const Message& m) {
        {
            std::lock_guard guard(lock);
            messages.push_back(m);
        }
        ready.notify_one();
    }
    Message pop() {
        std::unique_lock guard(lock);
        ready.wait(guard, [this] { return !messages.empty(); });
        Message m = messages.front();
        messages.pop_front();
        return m;
    }
};

void FloorMutexDequeCondvar(benchmark::State& state) {
    LockedQueue queue;
    for (auto _ : state) {
        queue.push({CountingProc, main_window, kBenchMessage, nullptr, nullptr});
        Message m = queue.pop();
        benchmark::DoNotOptimize(m.proc(m.hwnd, m.msg, m.mp1, m.mp2));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorMutexDequeCondvar);

// The same wake-up as CrossThreadWakeUp through a bare condition variable.
void FloorCondvarWakeUp(benchmark::State& state) {
    SenderPlaced placed;
    LockedQueue queue;
    std::atomic<int64_t> latency_ns{-1};
    std::thread receiver([&] {
        run_on_first_processor();
        for (;;) {
            Message m = queue.pop();
            if (m.msg == WM_QUIT) return;
            latency_ns.store(Clock::now().time_since_epoch().count() - int64_t(uintptr_t(m.mp1)),
                             std::memory_order_release);
        }
    });
    std::vector<int64_t> latencies;
    for (auto _ : state) {
        let_receiver_fall_asleep();
        latency_ns.store(-1, std::memory_order_relaxed);
        auto stamp = reinterpret_cast<MPARAM>(uintptr_t(Clock::now().time_since_epoch().count()));
        queue.push({nullptr, NULLHANDLE, kWakeMessage, stamp, nullptr});
        int64_t latency;
        while ((latency = latency_ns.load(std::memory_order_acquire)) < 0) {
        }
        latencies.push_back(latency);
        state.SetIterationTime(double(latency) / 1e9);
    }
    queue.push({nullptr, NULLHANDLE, WM_QUIT, nullptr, nullptr});
    receiver.join();
    report_percentiles(state, latencies);
}
BENCHMARK(FloorCondvarWakeUp)->UseManualTime()->Iterations(2000);

enum class HostWindow { None, Shown };

bool set_up_main_thread(HostWindow host_window) {
    if (host_window == HostWindow::None) {
        auto host = std::make_unique<pm::host::HeadlessHost>();
        // Nothing here waits for scripted input; a long benchmark must not count as stuck.
        host->set_stuck_handler([] {}, std::chrono::hours(1));
        pm::host::install(std::move(host));
    }
    main_anchor = WinInitialize(0);
    if (!main_anchor || !WinCreateMsgQueue(main_anchor, kBatch + 16)) return false;
    WinRegisterClass(main_anchor, "BenchWindow", CountingProc, 0, 0);
    if (host_window == HostWindow::Shown) {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_SHELLPOSITION;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "BenchWindow", "message_benchmark",
                                        0, NULLHANDLE, 0, &client);
        if (!frame) return false;
        WinUpdateWindow(frame);
    }
    main_window = WinCreateWindow(HWND_DESKTOP, "BenchWindow", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                                  nullptr, nullptr);
    return main_window != NULLHANDLE;
}

}  // namespace

int main(int argc, char** argv) {
    HostWindow host_window = HostWindow::None;
    if (argc > 1 && std::string_view(argv[1]) == "--host-window") {
        host_window = HostWindow::Shown;
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!set_up_main_thread(host_window)) {
        std::fprintf(stderr, "message_benchmark: cannot set up the window system\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "message_benchmark: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
