// Execution contexts of the host: each firmware context (the reset context
// that runs main, each kernel task) runs on a stack of its own, and exactly
// one runs at any instant.
//
// On x86-64 a switch saves the callee-saved registers and the floating-point
// control words and changes the stack pointer, nothing more: no system call
// (swapcontext would set the signal mask on every switch). Elsewhere the
// switch is swapcontext's.
#pragma once

#include <cstddef>

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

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
    void* sp_ = nullptr;  // the saved stack pointer while suspended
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
