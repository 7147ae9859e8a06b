// The Wi-Fi build settings are checked when the build is configured: a bad
// value stops it with a message that names the setting, never the value.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "wifi_board.h"

namespace {

struct SettingsCase {
    const char* name;
    std::string setting;  // NAME=value, or empty for the defaults
    bool accepted;
    std::string message;  // in the configure output
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

struct Configured {
    int status;
    std::string output;
    std::string header;
};

Configured configure(const std::string& setting, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("nerifon_wifi_settings_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::string command = std::string("'") + NERIFON_CMAKE + "' -S '" + NERIFON_SETTINGS_PROJECT + "' -B '" +
                          dir.string() + "' -G '" + NERIFON_CMAKE_GENERATOR + "' -DCMAKE_MAKE_PROGRAM='" +
                          NERIFON_MAKE_PROGRAM + "' -DNERIFON_SOURCE_DIR='" + NERIFON_SOURCE + "'";
    if (!setting.empty()) command += " '-D" + setting + "'";
    command += " 2>&1";
    Configured result{-1, {}, {}};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) result.output += chunk.data();
        const int raw = pclose(pipe);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::ifstream header(dir / "generated" / "wifi" / "wifi_settings.h");
    std::stringstream text;
    text << header.rdbuf();
    result.header = text.str();
    std::filesystem::remove_all(dir);
    return result;
}

class BuildSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(BuildSettings, AreCheckedAtConfigureTime) {
    const SettingsCase& c = GetParam();
    const Configured r = configure(c.setting, c.name);
    EXPECT_EQ(r.status == 0, c.accepted) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    if (c.accepted) {
        EXPECT_NE(r.header.find("#define NERIFON_WLAN_SSID"), std::string::npos);
        EXPECT_NE(r.header.find("#define NERIFON_WLAN_KEY"), std::string::npos);
    } else {
        const std::string value = c.setting.substr(c.setting.find('=') + 1);
        EXPECT_EQ(r.output.find(value), std::string::npos) << "the rejected value is shown";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSettings,
    ::testing::Values(
        SettingsCase{"defaults", "", true, "Generating done"},
        SettingsCase{"other_key", "NERIFON_WLAN_KEY=0123456789abcdef0123456789a", true, "Generating done"},
        SettingsCase{"key_upper_case", "NERIFON_WLAN_KEY=E4B37B4E7D65A457B275313BB6F", false,
                     "NERIFON_WLAN_KEY must be exactly 27 lower-case hexadecimal"},
        SettingsCase{"key_short", "NERIFON_WLAN_KEY=e4b37b4e7d65a457b275313bb6", false,
                     "NERIFON_WLAN_KEY must be exactly 27"},
        SettingsCase{"key_not_hex", "NERIFON_WLAN_KEY=e4b37b4e7d65a457b275313bbzz", false,
                     "NERIFON_WLAN_KEY must be exactly 27"},
        SettingsCase{"ssid_long", "NERIFON_WLAN_SSID=byaz", false, "NERIFON_WLAN_SSID must be exactly three"},
        SettingsCase{"ssid_quote", "NERIFON_WLAN_SSID=b\"a", false, "NERIFON_WLAN_SSID must be exactly three"},
        SettingsCase{"host_space", "NERIFON_RELAY_HOST=relay boya", false, "NERIFON_RELAY_HOST must be a host name"}),
    wifitest::CaseName());

}  // namespace
