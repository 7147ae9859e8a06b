// Execution contexts of the host: each firmware context (the reset context
// that runs main, each kernel task) runs on a stack of its own, and exactly
// one runs at any instant. On x86-64 a switch saves and loads the
// callee-saved registers only; elsewhere it is swapcontext, whose signal mask
// costs a system call per switch.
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

#if defined(__x86_64__)
    void* sp_ = nullptr;  // the saved stack pointer while switched away
#else
    ucontext_t context_{};
#endif
    void* stack_ = nullptr;
    std::size_t stack_size_ = 0;
    const void* stack_bottom_ = nullptr;
    std::size_t stack_extent_ = 0;
    void* fake_stack_ = nullptr;
    Entry entry_ = nullptr;
    void* arg_ = nullptr;
};

}  // namespace sim
