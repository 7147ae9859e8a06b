// A link seam for the buoy tests: the kernel's allocations can be made to
// fail without any hook in the firmware.
#pragma once

#include <cstddef>

namespace buoy_test {

// After `succeeding` more allocations, the next `failing` ones fail.
void fail_allocations_after(std::size_t succeeding, std::size_t failing);

}  // namespace buoy_test
