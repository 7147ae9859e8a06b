#include "sim/trace/wire_log.h"

#include <charconv>

namespace sim::trace {

WireLog::WireLog(Hub& hub, const std::string& path) : file_("wire log", path) {
    file_.write("t_ns,port,dir,byte\n");
    subscription_ = hub.subscribe([this](const UartByte& e) { record(e); });
}

void WireLog::record(const UartByte& event) {
    char row[48];
    char* p = std::to_chars(row, row + 24, event.t_ns).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + 8, event.port).ptr;
    *p++ = ',';
    *p++ = event.tx ? 't' : 'r';
    *p++ = 'x';
    *p++ = ',';
    p = std::to_chars(p, p + 4, static_cast<unsigned>(event.byte)).ptr;
    *p++ = '\n';
    file_.write(std::string_view(row, static_cast<std::size_t>(p - row)));
}

}  // namespace sim::trace
