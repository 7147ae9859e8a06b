#include "vcd_reader.h"

#include <algorithm>
#include <fstream>
#include <set>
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

// A declared wire: the signal it belongs to and which bit of it it is.
struct Wire {
    std::string signal;
    unsigned bit;
};

// "task[3]" is bit 3 of "task"; a plain name is a 1-bit signal.
Wire wire_of(const std::string& name) {
    const auto open = name.rfind('[');
    if (open == std::string::npos || name.back() != ']') return {name, 0};
    return {name.substr(0, open), static_cast<unsigned>(std::stoul(name.substr(open + 1)))};
}

}  // namespace

Vcd read_vcd(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Vcd vcd;
    std::map<std::string, Wire> by_code;
    std::map<std::string, std::string> levels;  // signal -> its bits' levels, the lowest first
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
            if (body.size() < 4 || body[1] != "1") throw std::runtime_error("not a 1-bit wire: " + body.back());
            std::string name;
            for (const auto& s : scopes) name += s + ".";
            Wire w = wire_of(name + body[3]);
            if (by_code.count(body[2])) throw std::runtime_error("code declared twice: " + body[2]);
            VcdSignal& s = vcd.signals[w.signal];
            s.name = w.signal;
            s.width = std::max(s.width, w.bit + 1);
            by_code[body[2]] = w;
        } else if (word == "$enddefinitions") {
            definitions = false;
        } else if (word != "$comment" && word != "$date" && word != "$version") {
            throw std::runtime_error("unknown declaration " + word);
        }
    }
    if (!scopes.empty()) throw std::runtime_error("unclosed $scope");
    for (const auto& [name, s] : vcd.signals) levels[name] = std::string(s.width, '?');
    bool stamped = false;
    bool dumped = false;
    bool in_dump = false;
    std::uint64_t now = 0;
    std::set<std::string> dirty;
    // The signals whose bits changed at this time take their new value.
    auto settle = [&] {
        for (const std::string& name : dirty) {
            const std::string& bits = levels[name];
            std::int64_t value = 0;
            if (bits.find_first_not_of('z') == std::string::npos) {
                value = -1;
            } else if (bits.find_first_not_of("01") != std::string::npos) {
                value = -2;
            } else {
                for (std::size_t b = bits.size(); b-- > 0;) value = value * 2 + (bits[b] - '0');
            }
            VcdSignal& s = vcd.signals[name];
            if (!s.changes.empty() && s.changes.back().t_ns == now) s.changes.back().value = value;
            else s.changes.push_back({now, value});
        }
        dirty.clear();
    };
    while (in >> word) {
        if (word[0] == '#') {
            settle();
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
            settle();
            in_dump = false;
            dumped = true;
            for (const auto& [name, bits] : levels)
                if (bits.find('?') != std::string::npos) throw std::runtime_error("$dumpvars lacks " + name);
        } else if (word[0] == '0' || word[0] == '1' || word[0] == 'x' || word[0] == 'z') {
            const auto it = by_code.find(word.substr(1));
            if (it == by_code.end()) throw std::runtime_error("unknown code " + word.substr(1));
            if (!stamped) throw std::runtime_error("a value before the first time stamp");
            if (!dumped && !in_dump) throw std::runtime_error("a change before $dumpvars");
            levels[it->second.signal][it->second.bit] = word[0];
            dirty.insert(it->second.signal);
        } else {
            throw std::runtime_error("unexpected " + word);
        }
    }
    settle();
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
