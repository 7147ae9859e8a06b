#include "sim/trace/vcd_writer.h"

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

void VcdWriter::scope(const std::string& name) { declarations_ += "$scope module " + name + " $end\n"; }

void VcdWriter::upscope() { declarations_ += "$upscope $end\n"; }

VcdWriter::Var VcdWriter::add(const std::string& name, unsigned width, std::int64_t initial) {
    Variable v{name, code_for(vars_.size()), width, initial};
    declarations_ += "$var wire " + std::to_string(width) + " " + v.code + " " + name;
    if (width > 1) declarations_ += " [" + std::to_string(width - 1) + ":0]";
    declarations_ += " $end\n";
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

void VcdWriter::write_value(const Variable& v) {
    char buf[48];
    char* p = buf;
    if (v.width == 1) {
        *p++ = v.value == kHighZ ? 'z' : v.value == kUnknown ? 'x' : v.value != 0 ? '1' : '0';
    } else {
        *p++ = 'b';
        if (v.value == kHighZ) {
            *p++ = 'z';
        } else if (v.value == kUnknown) {
            *p++ = 'x';
        } else {
            p = std::to_chars(p, p + 33, static_cast<std::uint64_t>(v.value), 2).ptr;
        }
        *p++ = ' ';
    }
    file_.write(std::string_view(buf, static_cast<std::size_t>(p - buf)));
    file_.write(v.code);
    file_.put('\n');
}

void VcdWriter::dump_all(std::uint64_t t_ns) {
    stamp(t_ns);
    file_.write("$dumpvars\n");
    for (const Variable& v : vars_) write_value(v);
    file_.write("$end\n");
    started_ = true;
}

void VcdWriter::change(std::uint64_t t_ns, Var var, std::int64_t value) {
    Variable& v = vars_[var];
    if (v.value == value) return;
    v.value = value;
    if (!started_) return;
    stamp(t_ns);
    write_value(v);
}

void VcdWriter::end(std::uint64_t t_ns) {
    if (started_) stamp(t_ns);
}

}  // namespace sim::trace
