#include "vcd_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tracetest {

std::int64_t VcdSignal::at(std::uint64_t t_ns) const {
    const auto it = std::upper_bound(changes.begin(), changes.end(), t_ns,
                                     [](std::uint64_t t, const VcdChange& c) { return t < c.t_ns; });
    if (it == changes.begin()) throw std::runtime_error(name + " has no value at " + std::to_string(t_ns));
    return std::prev(it)->value;
}

const VcdSignal& Vcd::signal(const std::string& name) const {
    const auto it = signals.find(name);
    if (it == signals.end()) throw std::runtime_error("no signal " + name);
    return it->second;
}

namespace {

std::int64_t parse_value(const std::string& text) {
    if (text == "z") return -1;
    if (text == "x") return -2;
    std::int64_t v = 0;
    for (char c : text) {
        if (c != '0' && c != '1') throw std::runtime_error("bad value " + text);
        v = v * 2 + (c - '0');
    }
    return v;
}

}  // namespace

Vcd read_vcd(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Vcd vcd;
    std::map<std::string, std::string> by_code;  // code -> name
    std::vector<std::string> scopes;
    std::string word;
    // Declarations: $keyword ... $end.
    bool definitions = true;
    while (definitions && in >> word) {
        std::vector<std::string> body;
        for (std::string w; in >> w && w != "$end";) body.push_back(w);
        if (word == "$timescale") {
            for (const auto& w : body) vcd.timescale += w;
        } else if (word == "$scope") {
            if (body.size() != 2) throw std::runtime_error("bad $scope");
            scopes.push_back(body[1]);
        } else if (word == "$upscope") {
            if (scopes.empty()) throw std::runtime_error("$upscope without $scope");
            scopes.pop_back();
        } else if (word == "$var") {
            if (body.size() < 4) throw std::runtime_error("bad $var");
            std::string name;
            for (const auto& s : scopes) name += s + ".";
            name += body[3];
            if (vcd.signals.count(name) || by_code.count(body[2])) throw std::runtime_error("declared twice: " + name);
            VcdSignal& s = vcd.signals[name];
            s.name = name;
            s.width = static_cast<unsigned>(std::stoul(body[1]));
            by_code[body[2]] = name;
        } else if (word == "$enddefinitions") {
            definitions = false;
        } else if (word != "$comment" && word != "$date" && word != "$version") {
            throw std::runtime_error("unknown declaration " + word);
        }
    }
    if (!scopes.empty()) throw std::runtime_error("unclosed $scope");
    bool stamped = false;
    bool dumped = false;
    bool in_dump = false;
    std::uint64_t now = 0;
    auto set = [&](const std::string& code, const std::string& value) {
        const auto it = by_code.find(code);
        if (it == by_code.end()) throw std::runtime_error("unknown code " + code);
        if (!stamped) throw std::runtime_error("a value before the first time stamp");
        VcdSignal& s = vcd.signals[it->second];
        if (!dumped && !in_dump) throw std::runtime_error("a change before $dumpvars");
        s.changes.push_back({now, parse_value(value)});
    };
    while (in >> word) {
        if (word[0] == '#') {
            const std::uint64_t t = std::stoull(word.substr(1));
            if (stamped && t < now) throw std::runtime_error("time goes back at #" + word.substr(1));
            now = t;
            stamped = true;
            vcd.last_ns = t;
        } else if (word == "$dumpvars") {
            if (dumped) throw std::runtime_error("$dumpvars twice");
            in_dump = true;
            vcd.first_ns = now;
        } else if (word == "$end") {
            if (!in_dump) throw std::runtime_error("stray $end");
            in_dump = false;
            dumped = true;
            for (const auto& [name, s] : vcd.signals)
                if (s.changes.empty()) throw std::runtime_error("$dumpvars lacks " + name);
        } else if (word[0] == 'b' || word[0] == 'B') {
            std::string code;
            in >> code;
            set(code, word.substr(1));
        } else if (word[0] == '0' || word[0] == '1' || word[0] == 'x' || word[0] == 'z') {
            set(word.substr(1), word.substr(0, 1));
        } else {
            throw std::runtime_error("unexpected " + word);
        }
    }
    if (!dumped) throw std::runtime_error("no $dumpvars");
    return vcd;
}

std::string decode_uart(const VcdSignal& line) {
    const auto& c = line.changes;
    std::uint64_t bit = ~std::uint64_t{0};
    for (std::size_t i = 1; i + 1 < c.size(); ++i)
        if (c[i + 1].t_ns > c[i].t_ns) bit = std::min(bit, c[i + 1].t_ns - c[i].t_ns);
    std::string bytes;
    std::size_t i = 1;
    while (i < c.size()) {
        if (c[i].value != 0 || c[i - 1].value != 1) {
            ++i;
            continue;
        }
        const std::uint64_t start = c[i].t_ns;
        unsigned byte = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (line.at(start + bit * (2 * b + 3) / 2) == 1) byte |= 1u << b;
        if (line.at(start + bit * 19 / 2) != 1) throw std::runtime_error("no stop bit at " + std::to_string(start));
        bytes.push_back(static_cast<char>(byte));
        const std::uint64_t end = start + bit * 19 / 2;
        while (i < c.size() && c[i].t_ns <= end) ++i;
    }
    return bytes;
}

}  // namespace tracetest
