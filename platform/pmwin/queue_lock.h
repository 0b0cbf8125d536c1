// The lock of a message queue.
//
// A queue's lock is taken once by every post and once by every fetch, nearly always by one
// thread at a time, so its uncontended path decides what a message costs. This one does that
// path inline with a single atomic instruction each way; only a thread that finds the lock
// held sleeps (on the lock word itself, through std::atomic's wait), and the unlock wakes a
// sleeper only when one has said it is there. States: 0 free, 1 held, 2 held with sleepers.
#pragma once

#include <atomic>

namespace pm::win {

class QueueLock {
public:
    void lock() {
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            lock_contended();
        }
    }
    bool try_lock() {
        int expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
    }

private:
    void lock_contended() {
        // Whoever takes the lock from here on marks it "with sleepers", so that its unlock
        // wakes the next one; at worst that costs one needless wake-up.
        while (state_.exchange(2, std::memory_order_acquire) != 0) {
            state_.wait(2, std::memory_order_relaxed);
        }
    }

    std::atomic<int> state_{0};
};

}  // namespace pm::win
