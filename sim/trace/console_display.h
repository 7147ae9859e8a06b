// Shows the console's lines on a stream as they come, each led by its
// virtual time in seconds unless asked not to; a failed write is kept.
#pragma once

#include <cstdio>
#include <string>

#include "sim/trace/hub.h"

namespace sim::trace {

class ConsoleDisplay {
public:
    ConsoleDisplay(Hub& hub, std::FILE* out, bool timestamps);
    bool failed() const { return failed_; }

private:
    std::FILE* out_;
    bool timestamps_;
    bool failed_ = false;
    Subscription subscription_;
};

}  // namespace sim::trace
