// How long the machine itself held threads back while a measurement ran.
//
// A sound server plays in periods of a few milliseconds (PipeWire's 256 frames: 5.33 ms), and a
// period whose work is not done in time goes out as silence. When a hole turns up at the monitor,
// the question is whether the program fed the server too late or a processor stood still under
// everything (a virtual machine's processor taken away, or the kernel busy). StallWatch tells the
// second apart: on every processor a thread of its own, at real-time priority where the system
// allows it, wakes every millisecond and notes each wake-up that came more than kNoticeMs late.
// Nothing in user space runs before a real-time thread, so a late wake-up of it means nothing in
// user space could run on that processor either. Processors stall one at a time: one thread
// could not see what the other processors went through.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundclock {

class StallWatch {
public:
    static constexpr double kNoticeMs = 2.0;

    struct Stall {
        uint64_t from_us;  // CLOCK_MONOTONIC: when the thread should have woken
        double length_ms;  // how much later it woke
        int cpu;
    };

    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // The stalls that overlap [from_us, to_us].
    std::vector<Stall> between(uint64_t from_us, uint64_t to_us) const;
    // One line: the threads' priority, the longest stall and how many went over 5 ms.
    std::string describe() const;

private:
    void watch(int cpu);

    std::atomic<bool> stop_{false};
    std::atomic<bool> realtime_{true};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;  // the first count_ are the stalls seen so far
    size_t count_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace soundclock
