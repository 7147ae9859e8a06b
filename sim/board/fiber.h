// Execution contexts of the host: each firmware context (the reset context
// that runs main, each kernel task) runs on a stack of its own, and exactly
// one runs at any instant.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace sim {

class Fiber {
public:
    using Entry = void (*)(void*);

    // The calling thread's own context.
    Fiber();
    // A new context that runs entry(arg) when first switched to.
    Fiber(Entry entry, void* arg, std::size_t stack_size);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    static void switch_to(Fiber& from, Fiber& to);

private:
    static void trampoline();

    ucontext_t context_{};
    void* stack_ = nullptr;
    std::size_t stack_size_ = 0;
    const void* stack_bottom_ = nullptr;
    std::size_t stack_extent_ = 0;
    void* fake_stack_ = nullptr;
    Entry entry_ = nullptr;
    void* arg_ = nullptr;
};

}  // namespace sim
