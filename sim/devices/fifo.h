// A FIFO of fixed depth, as a chip's receive and transmit FIFOs are, and a
// queue that grows.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace sim {

template <typename T, std::size_t Depth>
class Fifo {
public:
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == Depth; }
    std::size_t size() const { return count_; }
    T& front() { return slots_[head_]; }
    const T& front() const { return slots_[head_]; }
    // The caller checks full() first.
    void push_back(const T& value) {
        slots_[(head_ + count_) % Depth] = value;
        ++count_;
    }
    void pop_front() {
        head_ = (head_ + 1) % Depth;
        --count_;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    std::array<T, Depth> slots_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace sim

namespace sim {

// A queue that grows as needed and keeps its storage: no allocation once it
// has held its most.
template <typename T>
class RingQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    T& front() { return slots_[head_]; }
    T& back() { return slots_[(head_ + count_ - 1) & (slots_.size() - 1)]; }
    void push_back(const T& value) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = value;
        ++count_;
    }
    void pop_front() {
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
    }

private:
    void grow() {
        std::vector<T> bigger(slots_.empty() ? 4 : 2 * slots_.size());
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = slots_[(head_ + i) & (slots_.size() - 1)];
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;  // a power of two long
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace sim
