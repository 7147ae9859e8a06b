#include "disassembly.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "report_number.h"

namespace stack_report {

namespace {

constexpr std::uint32_t kRegisterBytes = 4;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string p; std::getline(in, p, '\t');) parts.push_back(p);
    return parts;
}

// Registers of a list such as "{r4, r5, r8-r11, lr}".
std::uint32_t register_count(const std::string& operands) {
    const auto open = operands.find('{');
    const auto close = operands.find('}');
    if (open == std::string::npos || close == std::string::npos) return 0;
    static const std::regex item_re(R"(([a-z]+)(\d*)(?:-[a-z]+(\d+))?)");
    std::uint32_t count = 0;
    const std::string list = operands.substr(open + 1, close - open - 1);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item_re); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        count += m[3].matched ? report_count(m[3].str(), "register list " + operands) -
                                    report_count(m[2].str(), "register list " + operands) + 1
                              : 1;
    }
    return count;
}

std::uint32_t immediate(const std::string& operands) {
    static const std::regex imm_re(R"(#-?(\d+))");
    std::smatch m;
    if (!std::regex_search(operands, m, imm_re)) return 0;
    return report_count(m[1].str(), "immediate " + operands);
}

// The function a branch lands in, when it lands on a function's first byte.
std::string branch_target(const std::string& operands) {
    const auto open = operands.find('<');
    const auto close = operands.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    const std::string target = operands.substr(open + 1, close - open - 1);
    return target.find('+') == std::string::npos ? target : std::string{};
}

std::string base_mnemonic(std::string m) {
    for (const char* suffix : {".n", ".w"}) {
        if (m.size() > 2 && m.compare(m.size() - 2, 2, suffix) == 0) m.erase(m.size() - 2);
    }
    return m;
}

bool is_branch(const std::string& m) {
    static const std::set<std::string> branches = {"b",   "beq", "bne", "bcs", "bhs", "bcc", "blo", "bmi",
                                                   "bpl", "bvs", "bvc", "bhi", "bls", "bge", "blt", "bgt",
                                                   "ble", "bal", "cbz", "cbnz"};
    return branches.count(m) != 0;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void read_instruction(const std::string& name, const std::string& mnemonic, const std::string& operands,
                      ImageFunction& f) {
    const std::string m = base_mnemonic(mnemonic);
    if (m == "push" || ((m == "stmdb" || m == "stmfd") && starts_with(operands, "sp!"))) {
        f.frame += kRegisterBytes * register_count(operands);
    } else if ((m == "sub" || m == "subw") && starts_with(operands, "sp,")) {
        if (operands.find('#') != std::string::npos) {
            f.frame += immediate(operands);
        } else {
            f.dynamic = true;
        }
    } else if ((m == "str" || m == "strd") && operands.find("[sp, #-") != std::string::npos &&
               operands.back() == '!') {
        f.frame += immediate(operands.substr(operands.find('[')));
    } else if (m == "bl") {
        const auto target = branch_target(operands);
        if (!target.empty()) f.callees.insert(target);
    } else if (m == "blx" || m == "bx") {
        if (operands.find('<') != std::string::npos) {
            const auto target = branch_target(operands);
            if (!target.empty()) f.callees.insert(target);
        } else if (operands != "lr") {
            f.indirect = true;
        }
    } else if (is_branch(m)) {
        const auto target = branch_target(operands);
        if (!target.empty() && target != name) f.callees.insert(target);
    }
}

}  // namespace

std::map<std::string, ImageFunction> read_disassembly(std::istream& in) {
    static const std::regex symbol_re(R"(^[0-9a-f]+ <(.+)>:$)");
    std::map<std::string, ImageFunction> image;
    std::string name;
    ImageFunction current;
    // File-local functions of different objects may share a name: the
    // larger frame and every call of each count.
    auto finish = [&] {
        if (name.empty()) return;
        ImageFunction& f = image[name];
        f.frame = std::max(f.frame, current.frame);
        f.dynamic = f.dynamic || current.dynamic;
        f.indirect = f.indirect || current.indirect;
        f.callees.insert(current.callees.begin(), current.callees.end());
        current = {};
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, symbol_re)) {
            finish();
            name = m[1];
            continue;
        }
        if (name.empty()) continue;
        const auto parts = split_tabs(line);
        if (parts.size() < 2 || parts[0].empty() || parts[0].back() != ':') continue;
        const std::string& mnemonic = parts[1];
        if (mnemonic.empty() || mnemonic[0] == '.') continue;  // data words
        read_instruction(name, mnemonic, parts.size() > 2 ? parts[2] : std::string{}, current);
    }
    finish();
    return image;
}

void add_image(const std::map<std::string, ImageFunction>& image, CallGraph& graph) {
    for (const auto& [name, f] : image) {
        graph.set_frame(name, f.frame, FrameSource::image);
        Function& g = graph.function(name);
        g.dynamic = g.dynamic || f.dynamic;
        if (f.indirect) graph.add_indirect_call(name);
        for (const auto& callee : f.callees) graph.add_call(name, callee);
    }
}

}  // namespace stack_report
