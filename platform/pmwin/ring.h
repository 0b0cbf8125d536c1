// A first-in first-out list in one growing buffer.
//
// The messages a thread posts to itself usually come and go one at a time; in a ring they
// reuse the same few slots, with no allocation and no memory walked through, where a deque
// frees and allocates a block every few messages. Removing from the middle (a filtered fetch)
// moves the later elements up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pm::win {

template <typename T>
class Ring {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T& operator[](size_t index) { return slots_[(head_ + index) & (slots_.size() - 1)]; }
    const T& operator[](size_t index) const { return slots_[(head_ + index) & (slots_.size() - 1)]; }

    void push_back(const T& value) {
        if (count_ == slots_.size()) grow();
        (*this)[count_++] = value;
    }
    void erase_at(size_t index) {
        if (index == 0) {
            head_ = (head_ + 1) & (slots_.size() - 1);
        } else {
            for (size_t i = index; i + 1 < count_; ++i) (*this)[i] = (*this)[i + 1];
        }
        --count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    void grow() {
        std::vector<T> larger(std::max<size_t>(16, slots_.size() * 2));  // a power of two
        for (size_t i = 0; i < count_; ++i) larger[i] = (*this)[i];
        slots_.swap(larger);
        head_ = 0;
    }

    std::vector<T> slots_;
    size_t head_ = 0, count_ = 0;
};

}  // namespace pm::win
