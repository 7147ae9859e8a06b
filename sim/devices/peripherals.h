// The LPC1768's peripheral models and their wiring to the bus and the CPU.
#pragma once

#include <memory>

#include "sim/bus/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/devices/adc.h"
#include "sim/devices/gpio.h"
#include "sim/devices/pincon.h"
#include "sim/devices/syscon.h"
#include "sim/devices/uart.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

class Peripherals {
public:
    // halt stops the simulated core; a model calls it on an access it cannot serve.
    Peripherals(Engine& engine, Cpu& cpu, Bus& bus, trace::Hub& hub, Cpu::HaltFn halt);
    ~Peripherals();
    Peripherals(const Peripherals&) = delete;
    Peripherals& operator=(const Peripherals&) = delete;

    Syscon& syscon() { return *syscon_; }
    Pincon& pincon() { return *pincon_; }
    Gpio& gpio() { return *gpio_; }
    // Port 0, 1 or 3; throws std::out_of_range for another number.
    Uart& uart(int port);
    Adc& adc() { return *adc_; }

private:
    std::unique_ptr<Syscon> syscon_;
    std::unique_ptr<Pincon> pincon_;
    std::unique_ptr<Gpio> gpio_;
    std::unique_ptr<Uart> uart0_, uart1_, uart3_;
    std::unique_ptr<Adc> adc_;
};

}  // namespace sim
