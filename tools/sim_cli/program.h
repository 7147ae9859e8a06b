// One run of the simulator on a prepared virtual buoy.
#pragma once

#include <cstdio>

#include "options.h"
#include "virtual_buoy.h"

namespace nerifon {

// Opens the logs, shows the console, runs for the duration and prints the
// summary. Returns the exit status: 0 completed, 1 halted, 2 a log could not
// be written.
int run_program(const Options& options, VirtualBuoy& buoy, std::FILE* out, std::FILE* err);

}  // namespace nerifon
