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
    }
    // No value is ever shown, accepted or not.
    const std::string value = c.setting.substr(c.setting.find('=') + 1);
    if (value.size() > 1) {
        EXPECT_EQ(r.output.find(value), std::string::npos) << "the value is shown";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSettings,
    ::testing::Values(
        // The development key has 27 digits: accepted, with a warning that names its length.
        SettingsCase{"defaults", "", true, "NERIFON_WLAN_KEY has 27 hexadecimal digits"},
        SettingsCase{"wep128_key", "NERIFON_WLAN_KEY=0123456789abcdef0123456789", true, "Generating done"},
        SettingsCase{"wep64_upper_key", "NERIFON_WLAN_KEY=0123456789ABCDEF0123456789", true, "Generating done"},
        SettingsCase{"wep64_key", "NERIFON_WLAN_KEY=a1b2c3d4e5", true, "Generating done"},
        SettingsCase{"odd_key", "NERIFON_WLAN_KEY=a1b2c3d4e5f", true, "NERIFON_WLAN_KEY has 11 hexadecimal digits"},
        // "set wlan key " and the key fill the driver's 100-byte command line with its terminator.
        SettingsCase{"longest_key", "NERIFON_WLAN_KEY=" + std::string(86, 'a'), true, "NERIFON_WLAN_KEY has 86"},
        SettingsCase{"key_too_long", "NERIFON_WLAN_KEY=" + std::string(87, 'a'), false,
                     "NERIFON_WLAN_KEY must be 1 to 86 hexadecimal digits"},
        SettingsCase{"key_empty", "NERIFON_WLAN_KEY=", false, "NERIFON_WLAN_KEY must be 1 to 86"},
        SettingsCase{"key_not_hex", "NERIFON_WLAN_KEY=e4b37b4e7d65a457b275313bbzz", false,
                     "NERIFON_WLAN_KEY must be 1 to 86 hexadecimal digits"},
        SettingsCase{"ssid_one", "NERIFON_WLAN_SSID=x", true, "Generating done"},
        SettingsCase{"ssid_32", "NERIFON_WLAN_SSID=" + std::string(32, 'n'), true, "Generating done"},
        SettingsCase{"ssid_punctuation", "NERIFON_WLAN_SSID=Boya-5G_[x]!", true, "Generating done"},
        SettingsCase{"ssid_33", "NERIFON_WLAN_SSID=" + std::string(33, 'n'), false,
                     "NERIFON_WLAN_SSID must be 1 to 32 printable characters"},
        SettingsCase{"ssid_empty", "NERIFON_WLAN_SSID=", false, "NERIFON_WLAN_SSID must be 1 to 32"},
        SettingsCase{"ssid_blank", "NERIFON_WLAN_SSID=boya net", false, "NERIFON_WLAN_SSID must be 1 to 32"},
        SettingsCase{"ssid_quote", "NERIFON_WLAN_SSID=b\"a", false, "NERIFON_WLAN_SSID must be 1 to 32"},
        SettingsCase{"host_space", "NERIFON_RELAY_HOST=relay boya", false, "NERIFON_RELAY_HOST must be a host name"}),
    wifitest::CaseName());

// The warning names the key's length and never the key.
TEST(BuildSettingsWarning, NamesTheLengthNotTheKey) {
    const std::string key = "0123456789abcdef0123456789abc";
    const Configured r = configure("NERIFON_WLAN_KEY=" + key, "warning");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("CMake Warning"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("has 29 hexadecimal digits"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(key), std::string::npos) << "the key is shown";
    EXPECT_NE(r.header.find(key), std::string::npos);
}

}  // namespace
