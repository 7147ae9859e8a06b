// Wire log: one CSV row per byte crossing a UART, "t_ns,port,dir,byte" (tx
// when the firmware wrote THR, rx when the byte became readable in RBR).
#pragma once

#include <string>

#include "sim/trace/hub.h"
#include "sim/trace/output_file.h"

namespace sim::trace {

class WireLog {
public:
    // Opens the file and writes the header; throws OutputError.
    WireLog(Hub& hub, const std::string& path);

    OutputFile& file() { return file_; }

private:
    void record(const UartByte& event);

    OutputFile file_;
    Subscription subscription_;
};

}  // namespace sim::trace
