// Register accesses of the firmware go to the virtual board's bus.
#include "chip/reg.h"
#include "sim/board/board.h"

uint32_t chip::bus_read(uint32_t address, unsigned width_bytes) {
    return sim::Board::current().cpu_read(address, width_bytes);
}

void chip::bus_write(uint32_t address, unsigned width_bytes, uint32_t value) {
    sim::Board::current().cpu_write(address, width_bytes, value);
}
