// Power-on state of the firmware's static data on the host.
#pragma once

namespace sim {

// Restores every initialised variable of the firmware libraries to its value
// at load time and zeroes their zero-initialised data.
void reset_firmware_ram();

}  // namespace sim
