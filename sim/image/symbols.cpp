#include "sim/image/symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sim::image {

namespace {
constexpr const char* kAnonymous = "(anonymous namespace)::";

// Cuts the parameter list: the last top-level '(' that closes at the end.
std::string without_parameters(std::string name) {
    if (name.empty() || name.back() != ')') return name;
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return i == 0 ? name : name.substr(0, i);
    }
    return name;
}
}  // namespace

std::string hex32(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

std::string readable_name(const std::string& raw) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : raw;
    name = without_parameters(std::move(name));
    for (std::size_t at = name.find(kAnonymous); at != std::string::npos; at = name.find(kAnonymous))
        name.erase(at, std::char_traits<char>::length(kAnonymous));
    return name;
}

void SymbolTable::add(Symbol symbol) {
    if (symbol.function) functions_.push_back(symbol);
    all_.push_back(std::move(symbol));
}

void SymbolTable::finish() {
    std::stable_sort(functions_.begin(), functions_.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
}

const Symbol* SymbolTable::function_at(std::uint32_t address) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](std::uint32_t a, const Symbol& s) { return a < s.address; });
    if (it == functions_.begin()) return nullptr;
    // Aliases share the nearest start: one whose size covers the address, or
    // else one without a size (an assembler label).
    const std::uint32_t start = std::prev(it)->address;
    const Symbol* unsized = nullptr;
    for (auto j = it; j != functions_.begin() && std::prev(j)->address == start; --j) {
        const Symbol& s = *std::prev(j);
        if (address - s.address < s.size) return &s;
        if (s.size == 0) unsized = &s;
    }
    return unsized;
}

std::string SymbolTable::describe(std::uint32_t address) const {
    const Symbol* f = function_at(address);
    if (f == nullptr) return hex32(address);
    const std::uint32_t offset = address - f->address;
    if (offset == 0) return f->name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "+0x%X", offset);
    return f->name + buf;
}

std::string SymbolTable::describe_return(std::uint32_t address) const {
    const Symbol* f = function_at(address - 2);
    if (f == nullptr) return hex32(address);
    char buf[16];
    std::snprintf(buf, sizeof buf, "+0x%X", address - f->address);
    return f->name + buf;
}

const Symbol* SymbolTable::find(const std::string& name) const {
    for (const Symbol& s : all_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

std::optional<std::uint32_t> SymbolTable::address_of(const std::string& name) const {
    const Symbol* s = find(name);
    if (s == nullptr) return std::nullopt;
    return s->address;
}

}  // namespace sim::image
