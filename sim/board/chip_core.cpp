// Core registers that are not memory mapped live in the board's CPU model.
// Changing a mask is an interrupt point: lowering it lets a pending
// exception in at once.
#include "chip/core_cm3.h"
#include "sim/board/board.h"

namespace {
sim::Board& board() { return sim::Board::current(); }
}  // namespace

uint32_t __get_BASEPRI(void) { return board().cpu().basepri(); }

void __set_BASEPRI(uint32_t value) {
    sim::Board& b = board();
    b.cpu().set_basepri(static_cast<uint8_t>(value));
    b.interrupt_point();
}

uint32_t __get_PRIMASK(void) { return board().cpu().primask() ? 1 : 0; }

void __set_PRIMASK(uint32_t value) {
    sim::Board& b = board();
    b.cpu().set_primask((value & 1) != 0);
    b.interrupt_point();
}

void __enable_irq(void) { __set_PRIMASK(0); }
void __disable_irq(void) { __set_PRIMASK(1); }

void chip::busy_wait_hint() { board().busy_wait(); }
