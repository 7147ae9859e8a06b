// Core registers that are not memory mapped live in the board's CPU model.
#include "chip/core_cm3.h"
#include "sim/board/board.h"

namespace {
sim::Cpu& cpu() { return sim::Board::current().cpu(); }
}  // namespace

uint32_t __get_BASEPRI(void) { return cpu().basepri(); }
void __set_BASEPRI(uint32_t value) { cpu().set_basepri(static_cast<uint8_t>(value)); }
uint32_t __get_PRIMASK(void) { return cpu().primask() ? 1 : 0; }
void __set_PRIMASK(uint32_t value) { cpu().set_primask((value & 1) != 0); }
void __enable_irq(void) { cpu().set_primask(false); }
void __disable_irq(void) { cpu().set_primask(true); }

void chip::busy_wait_hint() { sim::Board::current().busy_wait(); }
