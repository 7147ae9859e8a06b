#include "sim/trace/vcd_writer.h"

#include <algorithm>
#include <charconv>

namespace sim::trace {

namespace {
// Identifier codes are printable ASCII, '!' to '~'.
constexpr char kFirstCode = '!';
constexpr unsigned kCodeSymbols = '~' - '!' + 1;

std::string code_for(std::size_t index) {
    std::string code;
    do {
        code.push_back(static_cast<char>(kFirstCode + index % kCodeSymbols));
        index /= kCodeSymbols;
    } while (index != 0);
    return code;
}
}  // namespace

void VcdWriter::scope(const std::string& name) {
    declarations_.append("$scope module ");
    declarations_.append(name);
    declarations_.append(" $end\n");
}

void VcdWriter::upscope() { declarations_ += "$upscope $end\n"; }

VcdWriter::Var VcdWriter::add(const std::string& name, unsigned width, std::int64_t initial) {
    Variable v{name, {}, width, initial};
    for (unsigned bit = 0; bit < width; ++bit) {
        v.codes.push_back(code_for(codes_++));
        declarations_.append("$var wire 1 ");
        declarations_.append(v.codes.back());
        declarations_.push_back(' ');
        declarations_.append(name);
        if (width > 1) {
            declarations_.push_back('[');
            declarations_.append(std::to_string(bit));
            declarations_.push_back(']');
        }
        declarations_.append(" $end\n");
    }
    vars_.push_back(std::move(v));
    return static_cast<Var>(vars_.size() - 1);
}

void VcdWriter::header(const std::string& comment) {
    file_.write("$comment\n  " + comment + "\n$end\n$timescale 1 ns $end\n");
    file_.write(declarations_);
    file_.write("$enddefinitions $end\n");
    declarations_.clear();
    declarations_.shrink_to_fit();
}

void VcdWriter::stamp(std::uint64_t t_ns) {
    if (stamped_ && t_ns == last_ns_) return;
    char buf[24];
    buf[0] = '#';
    char* p = std::to_chars(buf + 1, buf + sizeof buf - 1, t_ns).ptr;
    *p++ = '\n';
    file_.write(std::string_view(buf, static_cast<std::size_t>(p - buf)));
    last_ns_ = t_ns;
    stamped_ = true;
}

namespace {
char level(std::int64_t value, unsigned bit) {
    if (value == VcdWriter::kHighZ) return 'z';
    if (value == VcdWriter::kUnknown) return 'x';
    return ((static_cast<std::uint64_t>(value) >> bit) & 1) != 0 ? '1' : '0';
}
}  // namespace

void VcdWriter::write_bits(const Variable& v, std::int64_t before, bool all) {
    char line[16];
    for (unsigned bit = 0; bit < v.width; ++bit) {
        const char now = level(v.value, bit);
        if (!all && now == level(before, bit)) continue;
        const std::string& code = v.codes[bit];
        line[0] = now;
        const std::size_t n = std::min(code.size(), sizeof line - 2);
        code.copy(line + 1, n);
        line[n + 1] = '\n';
        file_.write(std::string_view(line, n + 2));
    }
}

void VcdWriter::dump_all(std::uint64_t t_ns) {
    stamp(t_ns);
    file_.write("$dumpvars\n");
    for (const Variable& v : vars_) write_bits(v, v.value, true);
    file_.write("$end\n");
    started_ = true;
}

void VcdWriter::change(std::uint64_t t_ns, Var var, std::int64_t value) {
    Variable& v = vars_[var];
    if (v.value == value) return;
    const std::int64_t before = v.value;
    v.value = value;
    if (!started_) return;
    stamp(t_ns);
    write_bits(v, before, false);
}

void VcdWriter::end(std::uint64_t t_ns) {
    if (started_) stamp(t_ns);
}

}  // namespace sim::trace
