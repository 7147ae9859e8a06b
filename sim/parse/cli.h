// For command lines read with CLI11: CLI11 gives an option that needs a
// value the next argument even when that is another option; this finds such
// a missing value first. A negative number ("-5", "-.5") is a value.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sim::parse {

// The option whose value is missing, or empty.
inline std::string option_without_value(const CLI::App& app, const std::vector<std::string>& args) {
    const auto looks_like_option = [](const std::string& a) {
        return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.';
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!looks_like_option(args[i]) || args[i].find('=') != std::string::npos) continue;
        const CLI::Option* option = app.get_option_no_throw(args[i]);
        if (option == nullptr || option->get_items_expected_min() == 0) continue;
        if (i + 1 == args.size() || looks_like_option(args[i + 1])) return args[i];
        ++i;
    }
    return {};
}

}  // namespace sim::parse
