// The campaign runner: each scenario of a folder as its own process, the
// outcomes and figures in the Markdown and JSON tables, and the command list
// that runs the same campaign elsewhere.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class Campaign : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nerifon-campaign-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "scenarios");
        write("passes", "description = \"three minutes\"\nimplied_losses = \"none\"\n[run]\nduration = \"3m\"\n"
                        "[[expect]]\nkind = \"figure\"\nfigure = \"readings_uploaded\"\nat_least = 3\n");
        write("fails", "[run]\nduration = \"2m\"\nmodule_fault = \"absent\"\n"
                       "[[expect]]\nname = \"an upload\"\nkind = \"figure\"\nfigure = \"readings_uploaded\"\nat_least = 1\n");
        write("broken", "[run]\nduraton = \"2m\"\n");
        std::ofstream(dir_ / "scenarios" / "notes.txt") << "not a scenario\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / "scenarios" / (name + ".toml")) << text;
    }
    std::string campaign(const std::string& args) const {
        return std::string("'") + NERIFON_CAMPAIGN + "' '" + (dir_ / "scenarios").string() + "' --out '" +
               (dir_ / "out").string() + "' --sim '" + NERIFON_SIM_CLI + "' " + args;
    }
    nlohmann::json table() const { return nlohmann::json::parse(read_file(dir_ / "out" / "campaign.json")); }

    fs::path dir_;
};

TEST_F(Campaign, RunsEachScenarioAndTabulatesTheOutcomes) {
    EXPECT_EQ(shell(campaign("-j 3 >/dev/null 2>&1")), 1) << "one scenario failed";
    const nlohmann::json t = table();
    ASSERT_EQ(t["scenarios"].size(), 3u);
    const auto& broken = t["scenarios"][0];
    const auto& fails = t["scenarios"][1];
    const auto& passes = t["scenarios"][2];
    EXPECT_EQ(broken["name"], "broken");
    EXPECT_EQ(broken["outcome"], "error");
    EXPECT_EQ(broken["exit_status"], 2);
    EXPECT_EQ(fails["outcome"], "failed");
    EXPECT_EQ(fails["exit_status"], 3);
    EXPECT_EQ(fails["figures"]["readings_uploaded"], 0);
    EXPECT_EQ(fails["figures"]["faults_injected"]["absent"], 2);
    EXPECT_FALSE(fails["expectations"][0]["passed"].get<bool>());
    EXPECT_EQ(passes["outcome"], "passed");
    EXPECT_EQ(passes["description"], "three minutes");
    EXPECT_EQ(passes["figures"]["readings_uploaded"], 3);
    EXPECT_EQ(passes["figures"]["samples"], 4);

    const std::string md = read_file(dir_ / "out" / "campaign.md");
    EXPECT_NE(md.find("| passes | passed |"), std::string::npos) << md;
    EXPECT_NE(md.find("| fails | failed |"), std::string::npos) << md;
    EXPECT_NE(md.find("| broken | error |"), std::string::npos) << md;
    EXPECT_NE(md.find("- FAILED: an upload: readings_uploaded by 120 s: at least 1 expected, saw 0"), std::string::npos) << md;
    EXPECT_NE(read_file(dir_ / "out" / "broken.log").find("broken.toml:2: run.duraton: unknown key"), std::string::npos);
}

// The list runs anywhere a shell does; the table is then made from the summaries.
TEST_F(Campaign, TheListRunsElsewhereAndTheReportTabulatesIt) {
    const fs::path list = dir_ / "commands.sh";
    ASSERT_EQ(shell(campaign("--list >'" + list.string() + "'")), 0);
    const std::string commands = read_file(list);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), '\n'), 3);
    EXPECT_NE(commands.find("--scenario " + (dir_ / "scenarios" / "passes.toml").string() + " --quiet --summary-json"),
              std::string::npos) << commands;
    fs::create_directory(dir_ / "out");
    shell("sh '" + list.string() + "'");
    EXPECT_EQ(shell(campaign("--report >/dev/null 2>&1")), 1);
    const nlohmann::json t = table();
    EXPECT_EQ(t["scenarios"][0]["outcome"], "no summary");
    EXPECT_EQ(t["scenarios"][1]["outcome"], "failed");
    EXPECT_EQ(t["scenarios"][2]["outcome"], "passed");
    EXPECT_TRUE(t["scenarios"][2]["exit_status"].is_null());
}

TEST_F(Campaign, RefusesAFolderWithoutScenarios) {
    fs::create_directory(dir_ / "empty");
    EXPECT_EQ(shell(std::string("'") + NERIFON_CAMPAIGN + "' '" + (dir_ / "empty").string() + "' 2>/dev/null"), 2);
    EXPECT_EQ(shell(std::string("'") + NERIFON_CAMPAIGN + "' '" + (dir_ / "none").string() + "' 2>/dev/null"), 2);
}

}  // namespace
