#include "sim/devices/peripherals.h"

namespace sim {

Peripherals::Peripherals(Engine& engine, Cpu& cpu, Bus& bus) {
    (void)engine, (void)cpu, (void)bus;
}

Peripherals::~Peripherals() = default;

}  // namespace sim
