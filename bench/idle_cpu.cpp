// How much processor time a thread blocked in WinGetMsg uses: it must be about none.
//
// The main thread waits in WinGetMsg on the headless host, which blocks once its (empty)
// script is over; another thread posts WM_QUIT after five seconds. getrusage before and after
// gives the CPU time the whole process used meanwhile, and the context switches count the
// wake-ups. Prints one line; exit status 1 when the wait used more than 50 ms.
#include <pm.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/headless/headless_host.h"
#include "host/host.h"

namespace {

double cpu_ms(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main() {
    constexpr auto kIdle = std::chrono::seconds(5);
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
    std::thread quitter([hmq, kIdle] {
        std::this_thread::sleep_for(kIdle);
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    });

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    quitter.join();

    double used_ms = cpu_ms(after) - cpu_ms(before);
    long switches = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
    std::printf("idle WinGetMsg: %.2f s wall, %.2f ms CPU, %ld context switches\n", wall, used_ms,
                switches);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return used_ms > 50.0 ? 1 : 0;
}
