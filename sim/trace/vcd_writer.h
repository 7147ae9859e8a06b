// A Value Change Dump writer (IEEE 1364, section 18): variables declared in
// nested scopes, then value changes in time order, in ns. Only changes are
// written; a time stamp once for all the changes at that time. A variable
// wider than one bit is written as one 1-bit wire per bit, "name[i]": the
// VCD readers of sigrok and PulseView take no vector values, and GTKWave
// joins the bits back into "name[w-1:0]".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/trace/output_file.h"

namespace sim::trace {

class VcdWriter {
public:
    // A value: 0 or more for a number, or one of these.
    static constexpr std::int64_t kHighZ = -1;
    static constexpr std::int64_t kUnknown = -2;

    using Var = std::uint32_t;

    explicit VcdWriter(OutputFile& file) : file_(file) {}

    // Declarations, before header().
    void scope(const std::string& name);
    void upscope();
    Var add(const std::string& name, unsigned width, std::int64_t initial);

    // $timescale 1 ns, the scopes, $enddefinitions.
    void header(const std::string& comment);
    // "#t" and $dumpvars with every value as it is: the first time written.
    void dump_all(std::uint64_t t_ns);
    // A change at t_ns, never before the last time written; a repeated
    // value is not written. Before dump_all() the value is only kept.
    void change(std::uint64_t t_ns, Var var, std::int64_t value);
    // The last time stamp, so a viewer shows the span up to it.
    void end(std::uint64_t t_ns);

    bool started() const { return started_; }
    std::uint64_t last_ns() const { return last_ns_; }
    std::int64_t value(Var var) const { return vars_[var].value; }
    unsigned width(Var var) const { return vars_[var].width; }
    const std::string& name(Var var) const { return vars_[var].name; }

private:
    struct Variable {
        std::string name;
        std::vector<std::string> codes;  // one per bit, the lowest first
        unsigned width;
        std::int64_t value;
    };
    void stamp(std::uint64_t t_ns);
    // The bits of v whose level differs from that of before (all when dumping).
    void write_bits(const Variable& v, std::int64_t before, bool all);

    OutputFile& file_;
    std::string declarations_;
    std::vector<Variable> vars_;
    std::size_t codes_ = 0;
    bool started_ = false;
    bool stamped_ = false;
    std::uint64_t last_ns_ = 0;
};

}  // namespace sim::trace
