// Monotonic clock and absolute-deadline sleeps; see precise_clock.h.
#include "host/precise_clock.h"

#include <sched.h>
#include <cerrno>
#include <ctime>

namespace pm::host {

namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;

timespec to_timespec(uint64_t microseconds) {
    timespec value{};
    value.tv_sec = static_cast<time_t>(microseconds / kMicrosecondsPerSecond);
    value.tv_nsec = static_cast<long>(microseconds % kMicrosecondsPerSecond) * 1000;
    return value;
}

}  // namespace

uint64_t monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kMicrosecondsPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void sleep_until_us(uint64_t deadline_us) {
    const timespec deadline = to_timespec(deadline_us);
    // clock_nanosleep returns the error number itself; EINTR means a signal came first, and
    // sleeping again towards the same absolute deadline loses no time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void sleep_for_us(uint64_t duration_us) {
    if (duration_us == 0) {
        sched_yield();
        return;
    }
    sleep_until_us(monotonic_us() + duration_us);
}

}  // namespace pm::host
