// Wire log: one CSV row per byte crossing a UART, "t_ns,port,dir,byte".
#pragma once

#include <cstdio>
#include <string>

#include "sim/devices/wires.h"
#include "sim/engine/engine.h"

namespace sim {

class WireLog {
public:
    // Opens the file and writes the header; throws std::runtime_error naming the file.
    WireLog(const std::string& path, const Engine& engine);
    ~WireLog();
    WireLog(const WireLog&) = delete;
    WireLog& operator=(const WireLog&) = delete;

    void record(const UartTraceEvent& event);
    UartTraceFn observer() {
        return [this](const UartTraceEvent& e) { record(e); };
    }

private:
    std::FILE* file_;
    const Engine& engine_;
};

}  // namespace sim
