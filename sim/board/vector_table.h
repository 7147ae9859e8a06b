// The host's vector table: the handlers the firmware defines under the
// chip's names, found at link time; a missing one is null.
#pragma once

#include "sim/cpu/cpu.h"

namespace sim {

void install_vector_table(Cpu& cpu);

}  // namespace sim
