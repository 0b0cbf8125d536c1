// See stall_watch.h.
#include "stall_watch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace soundclock {

namespace {

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr int64_t kPeriodNs = 1'000'000;

}  // namespace

// Room for every stall a long run could see, written through before the threads start: a watch
// then never waits for the allocator or a page fault (and so for whatever thread holds a lock
// they need, as the measuring thread does while it forks or frees a recording).
StallWatch::StallWatch() : stalls_(1 << 16) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) CPU_SET(0, &allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { watch(cpu); });
    }
}

StallWatch::~StallWatch() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
}

void StallWatch::watch(int cpu) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    pthread_setaffinity_np(pthread_self(), sizeof only, &only);
    const sched_param priority{.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1};
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) realtime_ = false;
    int64_t deadline = monotonic_ns();
    while (!stop_) {
        deadline += kPeriodNs;
        const timespec until{time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        const int64_t woke = monotonic_ns();
        const double late_ms = double(woke - deadline) / 1e6;
        if (late_ms > kNoticeMs) {
            std::lock_guard lock(mutex_);
            if (count_ < stalls_.size()) stalls_[count_++] = {uint64_t(deadline / 1000), late_ms, cpu};
        }
        // After a stall, count on from now rather than catch up with a burst of wake-ups.
        deadline = std::max(deadline, woke - kPeriodNs);
    }
}

std::vector<StallWatch::Stall> StallWatch::between(uint64_t from_us, uint64_t to_us) const {
    std::lock_guard lock(mutex_);
    std::vector<Stall> found;
    for (size_t i = 0; i < count_; ++i) {
        const Stall& stall = stalls_[i];
        const double end_us = double(stall.from_us) + stall.length_ms * 1000;
        if (stall.from_us <= to_us && end_us >= double(from_us)) found.push_back(stall);
    }
    return found;
}

std::string StallWatch::describe() const {
    std::lock_guard lock(mutex_);
    double longest = 0;
    int over_5 = 0;
    for (size_t i = 0; i < count_; ++i) {
        longest = std::max(longest, stalls_[i].length_ms);
        over_5 += stalls_[i].length_ms > 5;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "a %s thread on each of %zu processors was held back by up to %.1f ms (%d times over 5 ms)",
                  realtime_ ? "real-time" : "normal (no real-time priority allowed)", threads_.size(),
                  longest, over_5);
    return line;
}

}  // namespace soundclock
