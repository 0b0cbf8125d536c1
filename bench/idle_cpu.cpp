// How much processor time a thread blocked in WinGetMsg uses, and how often it wakes: it must
// be about none, and at most once in three seconds.
//
// The main thread waits in WinGetMsg on the headless host, which blocks once its (empty)
// script is over. A watcher thread lets start-up settle for a second (the system font is
// looked up in the background meanwhile), then measures three seconds: the CPU time of every
// thread of the process but the watcher itself, and the context switches of the waiting thread
// (from their /proc entries), and ends the wait with WM_QUIT. Prints one line; exit status 1 when the wait
// used more than 50 ms.
#include <pm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "host/headless/headless_host.h"
#include "host/host.h"

namespace {

// Nanoseconds on the CPU of every thread of this process except `except`.
uint64_t cpu_ns_of_others(long except) {
    uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(except)) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t on_cpu = 0;
        if (schedstat >> on_cpu) total += on_cpu;
    }
    return total;
}

// Voluntary plus involuntary context switches of one thread of this process.
long context_switches(long thread_id) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread_id) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

}  // namespace

int main() {
    constexpr auto kSettle = std::chrono::seconds(1);
    constexpr auto kIdle = std::chrono::seconds(3);
    auto host = std::make_unique<pm::host::HeadlessHost>();
    host->set_end_of_script(pm::host::EndOfScript::KeepWaiting);
    // The default treats ten seconds without input as a stuck program; this wait is meant.
    host->set_stuck_handler([] {}, std::chrono::minutes(1));
    pm::host::install(std::move(host));

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (!hab || !hmq) {
        std::fprintf(stderr, "idle_cpu: cannot set up the window system\n");
        return 1;
    }
    const long waiter = syscall(SYS_gettid);
    double used_ms = 0, wall_s = 0;
    long switches = 0;
    std::thread watcher([&] {
        std::this_thread::sleep_for(kSettle);
        const long self = syscall(SYS_gettid);
        uint64_t before = cpu_ns_of_others(self);
        long switches_before = context_switches(waiter);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kIdle);
        switches = context_switches(waiter) - switches_before;
        uint64_t after = cpu_ns_of_others(self);
        used_ms = after > before ? double(after - before) / 1e6 : 0;  // 0 too if a thread ended
        wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    });

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    watcher.join();

    std::printf("idle WinGetMsg: %.2f s wall, %.2f ms CPU, %ld context switches\n", wall_s, used_ms,
                switches);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return used_ms > 50.0 ? 1 : 0;
}
