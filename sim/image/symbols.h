// The symbols of an image: functions by address, for naming a code address
// in messages, and data objects by name, for reading the kernel's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::image {

struct Symbol {
    std::uint32_t address = 0;  // Thumb bit cleared for functions
    std::uint32_t size = 0;
    std::string name;           // demangled, without parameters or anonymous namespace
    bool function = false;
};

class SymbolTable {
public:
    void add(Symbol symbol);
    // Sorts the functions; call once after the last add.
    void finish();

    // The function whose code holds the address.
    const Symbol* function_at(std::uint32_t address) const;
    // "name+0x1c", or the bare hexadecimal address outside every function.
    std::string describe(std::uint32_t address) const;
    // A return address, named by the function of the call before it (a call
    // that never returns may end its function).
    std::string describe_return(std::uint32_t address) const;
    // First symbol of that name (functions and data objects).
    const Symbol* find(const std::string& name) const;
    std::optional<std::uint32_t> address_of(const std::string& name) const;
    const std::vector<Symbol>& functions() const { return functions_; }

private:
    std::vector<Symbol> functions_;  // by address
    std::vector<Symbol> all_;
};

// The readable name of a symbol of the ELF symbol table: demangled, the
// parameter list and "(anonymous namespace)::" left out.
std::string readable_name(const std::string& raw);

std::string hex32(std::uint32_t value);

}  // namespace sim::image
