#include "sim/trace/wire_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

WireLog::WireLog(const std::string& path, const Engine& engine) : file_(std::fopen(path.c_str(), "w")), engine_(engine) {
    if (file_ == nullptr) throw std::runtime_error("cannot write wire log " + path + ": " + std::strerror(errno));
    std::fputs("t_ns,port,dir,byte\n", file_);
}

WireLog::~WireLog() { std::fclose(file_); }

void WireLog::record(const UartTraceEvent& event) {
    std::fprintf(file_, "%llu,%d,%s,%u\n", static_cast<unsigned long long>(engine_.to_ns(event.time)), event.port,
                 event.tx ? "tx" : "rx", static_cast<unsigned>(event.byte));
}

}  // namespace sim
