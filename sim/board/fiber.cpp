#include "sim/board/fiber.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// GCC names AddressSanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define NERIFON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NERIFON_ASAN 1
#endif
#endif
#if defined(NERIFON_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__x86_64__)
// nerifon_fiber_switch(&from_sp, to_sp): pushes the callee-saved registers
// and the SSE and x87 control words, stores the stack pointer, loads the
// other context's and pops its state. A new context's stack is laid out as
// if it had switched away at the entry of Fiber::trampoline.
extern "C" void nerifon_fiber_switch(void** save_sp, void* load_sp);
asm(R"(
    .text
    .globl nerifon_fiber_switch
    .type nerifon_fiber_switch, @function
nerifon_fiber_switch:
    .cfi_startproc
    endbr64
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size nerifon_fiber_switch, .-nerifon_fiber_switch
    .section .note.GNU-stack,"",@progbits
    .text
)");
#endif

namespace sim {

namespace {
Fiber* g_starting = nullptr;

void start_switch(void** fake_save, const void* bottom, std::size_t size) {
#if defined(NERIFON_ASAN)
    __sanitizer_start_switch_fiber(fake_save, bottom, size);
#else
    (void)fake_save, (void)bottom, (void)size;
#endif
}

void finish_switch(void* fake_save) {
#if defined(NERIFON_ASAN)
    __sanitizer_finish_switch_fiber(fake_save, nullptr, nullptr);
#else
    (void)fake_save;
#endif
}
}  // namespace

Fiber::Fiber() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        std::size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        stack_bottom_ = addr;
        stack_extent_ = size;
        pthread_attr_destroy(&attr);
    }
}

Fiber::Fiber(Entry entry, void* arg, std::size_t stack_size) : stack_size_(stack_size), entry_(entry), arg_(arg) {
    stack_ = mmap(nullptr, stack_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack_ == MAP_FAILED) throw std::runtime_error("cannot map a context stack");
    stack_bottom_ = stack_;
    stack_extent_ = stack_size_;
#if defined(__x86_64__)
    // From the top: a null return address for the trampoline (it never
    // returns, and its frame is aligned as after a call), the trampoline as
    // the switch's return address, six registers, the control words.
    constexpr std::size_t kSavedRegisters = 6;
    auto* top = reinterpret_cast<void**>((reinterpret_cast<std::uintptr_t>(stack_) + stack_size_) & ~std::uintptr_t{15});
    void** sp = top - 1;
    *sp = nullptr;
    *--sp = reinterpret_cast<void*>(&Fiber::trampoline);
    for (std::size_t i = 0; i < kSavedRegisters; ++i) *--sp = nullptr;
    std::uint32_t control[2] = {0, 0};
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(control[0]), "=m"(control[1]));
    --sp;
    std::memcpy(sp, control, sizeof control);
    sp_ = sp;
#else
    getcontext(&context_);
    context_.uc_stack.ss_sp = stack_;
    context_.uc_stack.ss_size = stack_size_;
    context_.uc_link = nullptr;
    makecontext(&context_, &Fiber::trampoline, 0);
#endif
}

Fiber::~Fiber() {
    if (stack_ != nullptr) {
#if defined(NERIFON_ASAN)
        // Frames that never returned leave poisoned shadow behind.
        __asan_unpoison_memory_region(stack_, stack_size_);
#endif
        munmap(stack_, stack_size_);
    }
}

void Fiber::switch_to(Fiber& from, Fiber& to) {
    g_starting = &to;
    start_switch(&from.fake_stack_, to.stack_bottom_, to.stack_extent_);
#if defined(__x86_64__)
    nerifon_fiber_switch(&from.sp_, to.sp_);
#else
    swapcontext(&from.context_, &to.context_);
#endif
    finish_switch(from.fake_stack_);
}

void Fiber::trampoline() {
    Fiber* self = g_starting;
    finish_switch(nullptr);
    self->entry_(self->arg_);
    // A context's entry must never return: its owner switches away for good.
    std::abort();
}

}  // namespace sim
