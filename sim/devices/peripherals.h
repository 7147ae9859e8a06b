// The LPC1768's peripheral models and their wiring to the bus and the CPU.
#pragma once

#include "sim/bus/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/engine/engine.h"

namespace sim {

class Peripherals {
public:
    Peripherals(Engine& engine, Cpu& cpu, Bus& bus);
    ~Peripherals();
};

}  // namespace sim
