// A FIFO of fixed depth, as a chip's receive and transmit FIFOs are.
#pragma once

#include <array>
#include <cstddef>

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
