// The simulator program with --image: the chip's ELF on the emulated core,
// with the same outputs, summary and exit statuses as the host build, and
// the figures only the image gives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

const fs::path kImageDir = NERIFON_IMAGE_DIR;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t line_count(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ImageProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kImageDir / "Nerifon.elf")) GTEST_SKIP() << "no Nerifon.elf in " << kImageDir;
        std::string pattern = (fs::temp_directory_path() / "nerifon-sim-image-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    Outcome run(const std::string& args) const {
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const std::string command =
            std::string("'") + NERIFON_SIM_CLI + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::string image(const char* name) { return (kImageDir / (std::string(name) + ".elf")).string(); }

    // The value of a text summary row.
    static std::string row(const std::string& out, const std::string& label) {
        const auto at = out.find("\n" + label + "  ");
        if (at == std::string::npos) return "(missing)";
        const auto value = out.find_first_not_of(' ', at + label.size() + 1);
        return out.substr(value, out.find('\n', value) - value);
    }

    fs::path dir_;
};

TEST_F(ImageProgram, RunGivesTheImageFiguresInBothSummaries) {
    const Outcome o = run("--image '" + image("Nerifon") + "' --duration 70s --quiet --temperature 30.6 --summary-json '" +
                          path("s.json") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto j = nlohmann::json::parse(read_file(path("s.json")));
    EXPECT_EQ(j.at("options").at("image"), image("Nerifon"));
    EXPECT_EQ(j.at("readings_uploaded"), 1);
    EXPECT_EQ(j.at("stats_uploaded"), 1);
    EXPECT_EQ(j.at("readings_queued"), 2);
    EXPECT_EQ(j.at("deepest_queue_fill"), 1);

    const auto& f = j.at("image");
    ASSERT_TRUE(f.is_object()) << j.dump(2);
    EXPECT_GT(f.at("instructions").get<std::uint64_t>(), 0u);
    EXPECT_EQ(row(o.out, "instructions executed"), std::to_string(f.at("instructions").get<std::uint64_t>()));
    EXPECT_GT(f.at("sleep_fraction").get<double>(), 0.9);
    EXPECT_LT(f.at("sleep_fraction").get<double>(), 1.0);
    EXPECT_EQ(f.at("sleep_cycles").get<std::uint64_t>() <= f.at("cycles").get<std::uint64_t>(), true);
    EXPECT_EQ(f.at("heap_used_bytes"), 4888);
    EXPECT_EQ(f.at("heap_size_bytes"), 19456);
    EXPECT_EQ(row(o.out, "kernel heap in use"), "4888 of 19456 bytes");
    EXPECT_GT(f.at("main_stack_used_bytes").get<unsigned>(), 0u);
    EXPECT_LT(f.at("main_stack_used_bytes").get<unsigned>(), f.at("main_stack_room_bytes").get<unsigned>());

    std::vector<std::string> tasks;
    for (const auto& t : f.at("task_stacks")) {
        const std::string name = t.at("task");
        tasks.push_back(name);
        EXPECT_GT(t.at("used_bytes").get<unsigned>(), 0u) << name;
        EXPECT_LE(t.at("used_bytes").get<unsigned>(), t.at("stack_bytes").get<unsigned>()) << name;
        EXPECT_EQ(row(o.out, "deepest stack of " + name),
                  std::to_string(t.at("used_bytes").get<unsigned>()) + " of " +
                      std::to_string(t.at("stack_bytes").get<unsigned>()) + " bytes");
    }
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (std::vector<std::string>{"prvIdleTask", "vRunReadSensors", "vRunSendDataSensors"}));
}

TEST_F(ImageProgram, HostRunHasNoImageFigures) {
    const Outcome o = run("--duration 2s --quiet --summary-json '" + path("s.json") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(nlohmann::json::parse(read_file(path("s.json"))).at("image").is_null());
    EXPECT_EQ(row(o.out, "instructions executed"), "(missing)");
}

// Refused with one line before the run, and before any output is opened.
TEST_F(ImageProgram, RefusedImageGivesStatusTwoAndOneLine) {
    std::ofstream(path("notes.txt")) << "not an image\n";
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {path("missing.elf"), "cannot read"},
        {path("notes.txt"), "is not an ELF file"},
        {NERIFON_SIM_CLI, "is not a 32-bit little-endian ELF file"},
    };
    for (const auto& c : cases) {
        const Outcome o = run("--image '" + c.file + "' --duration 1s --wire-log '" + path("wire.csv") + "'");
        EXPECT_EQ(o.status, 2) << c.file;
        EXPECT_TRUE(o.err.starts_with("nerifon-sim: ")) << o.err;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        EXPECT_EQ(line_count(o.err), 1u) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
        EXPECT_FALSE(fs::exists(path("wire.csv"))) << c.file;
    }
}

TEST_F(ImageProgram, FaultingImageHaltsWithStatusOneAfterTheSummary) {
    const Outcome o = run("--image '" + image("fault_unmapped") + "' --duration 10s --quiet");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("the simulated core halted at"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("unmapped address 0x30000000"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("--- summary ---"), std::string::npos);
    EXPECT_NE(row(o.out, "instructions executed"), "(missing)");
}

// A long image run stopped from outside ends at once, as a host run does.
TEST_F(ImageProgram, SignalStopsTheRunWithTheSummary) {
    const std::string wire = path("wire.csv"), out = path("stdout"), err = path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {NERIFON_SIM_CLI, "--image", image("Nerifon"), "--duration", "30d", "--quiet",
                                     "--wire-log", wire};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, NERIFON_SIM_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once the first upload cycle's bytes have gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto written = [&wire] {
        std::error_code ec;
        const auto size = fs::file_size(wire, ec);
        return ec ? 0 : size;
    };
    while (written() < 20'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 143) << read_file(err);

    const std::string log = read_file(wire);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::string text = read_file(out);
    EXPECT_NE(text.find("(stopped by SIGTERM)"), std::string::npos) << text;
    EXPECT_NE(row(text, "instructions executed"), "(missing)") << text;
    // Stopped inside the run's step of 60 simulated seconds, not at its end.
    const std::string reached = row(text, "virtual time");
    const double seconds = std::stod(reached);
    EXPECT_LT(seconds, 2592000.0) << reached;
    EXPECT_NE(std::fmod(seconds, 60.0), 0.0) << reached;
}

}  // namespace
