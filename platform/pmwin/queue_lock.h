// The lock of a message queue.
//
// A queue's lock is taken once by every post and once by every fetch, nearly always by one
// thread at a time, so its uncontended path decides what a message costs. This one does that
// path inline with a single atomic instruction each way; only a thread that finds the lock
// held sleeps (on the lock word itself, a futex), and the unlock wakes a sleeper only when one
// has said it is there. States: 0 free, 1 held, 2 held with sleepers.
//
// The futex calls are made directly: they go to sleep at once and wake exactly the word's
// sleepers, where std::atomic's wait first spins and yields and may share a wait list.
#pragma once

#ifndef __EMSCRIPTEN__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>

namespace pm::win {

#ifdef __EMSCRIPTEN__
// A page has one thread: nobody else can hold the lock or change the word, so there is
// never anything to sleep for or anyone to wake.
inline void futex_wait(std::atomic<uint32_t>&, uint32_t) {}
inline void futex_wake_one(std::atomic<uint32_t>&) {}
inline void futex_wait_for(std::atomic<uint32_t>&, uint32_t, uint64_t) {}
#else
// Sleeps while `word` holds `expected` (returns at once if it does not; may return early).
inline void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
    static_assert(sizeof word == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// As futex_wait, for `microseconds` at most.
inline void futex_wait_for(std::atomic<uint32_t>& word, uint32_t expected, uint64_t microseconds) {
    timespec timeout{time_t(microseconds / 1'000'000), long(microseconds % 1'000'000) * 1000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr,
            0);
}

inline void futex_wake_one(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#endif

class QueueLock {
public:
    void lock() {
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            lock_contended();
        }
    }
    bool try_lock() {
        uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) futex_wake_one(state_);
    }

private:
    void lock_contended() {
        // Whoever takes the lock from here on marks it "with sleepers", so that its unlock
        // wakes the next one; at worst that costs one needless wake-up.
        while (state_.exchange(2, std::memory_order_acquire) != 0) {
            futex_wait(state_, 2);
        }
    }

    std::atomic<uint32_t> state_{0};
};

}  // namespace pm::win
