#include "trace_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/buoy/run.h"

namespace tracetest {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "nerifon-trace-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    dir_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int run(sim::Buoy& buoy, std::uint64_t duration_ns, std::string* summary) {
    sim::RunConfig config;
    config.duration_ns = duration_ns;
    config.quiet = true;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const int status = sim::run_buoy(config, buoy, out, stderr);
    std::fclose(out);
    if (summary != nullptr) summary->assign(text, size);
    std::free(text);
    return status;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string wire_bytes(const std::string& wire_log, int port, bool tx) {
    std::istringstream in(read_text(wire_log));
    std::string row;
    std::getline(in, row);  // header
    std::string bytes;
    std::string key(1, ',');
    key.append(std::to_string(port));
    key.append(tx ? ",tx," : ",rx,");
    while (std::getline(in, row)) {
        const auto at = row.find(key);
        if (at == std::string::npos) continue;
        bytes.push_back(static_cast<char>(std::stoi(row.substr(at + key.size()))));
    }
    return bytes;
}

}  // namespace tracetest
