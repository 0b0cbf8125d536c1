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

// Room for every stall a long run could see, written through before the thread starts: the watch
// then never waits for the allocator or a page fault (and so for whatever thread holds a lock
// they need, as the measuring thread does while it forks or frees a recording).
StallWatch::StallWatch() : stalls_(1 << 16), thread_([this] { watch(); }) {}

StallWatch::~StallWatch() {
    stop_ = true;
    thread_.join();
}

void StallWatch::watch() {
    const sched_param priority{.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1};
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    {
        std::lock_guard lock(mutex_);
        realtime_ = realtime;
    }
    int64_t deadline = monotonic_ns();
    while (!stop_) {
        deadline += kPeriodNs;
        const timespec until{time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        const int64_t woke = monotonic_ns();
        const double late_ms = double(woke - deadline) / 1e6;
        if (late_ms > kNoticeMs) {
            std::lock_guard lock(mutex_);
            if (count_ < stalls_.size()) stalls_[count_++] = {uint64_t(deadline / 1000), late_ms};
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
        const Stall& stall = stalls_[i];
        longest = std::max(longest, stall.length_ms);
        over_5 += stall.length_ms > 5;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "the machine held a %s thread back by up to %.1f ms (%d times over 5 ms)",
                  realtime_ ? "real-time" : "normal (no real-time priority allowed)", longest, over_5);
    return line;
}

}  // namespace soundclock
