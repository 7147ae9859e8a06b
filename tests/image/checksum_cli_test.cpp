/*
 * Runs the checksum program as a separate process on small files and judges it by its exit status
 * and by the bytes it leaves on disk. Each test writes its inputs into a scratch directory, builds
 * a command line from their paths and reads the files back. The library's own vector_sum then
 * confirms the result.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "vector_checksum.h"

namespace {

namespace fs = std::filesystem;

class ChecksumTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("lpc-checksum-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<std::uint8_t> read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The shell splits args at spaces, which is how one string carries both an input and an output
    // path. A process ended by a signal has no exit status and gives -1.
    static int run(const std::string& args) {
        const std::string cmd = std::string(LPC_CHECKSUM_EXE) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

std::vector<std::uint8_t> image(std::size_t bytes, std::uint32_t sp) {
    // The non-zero fill makes an unpatched table fail the sum: 0x10008000 + 7 * 0x11111111 =
    // 0x8777F777.
    std::vector<std::uint8_t> v(bytes, 0x11);
    if (bytes >= 4) {
        lpc_checksum::write_word(v, 0, sp);
    }
    return v;
}

}  // namespace

TEST_F(ChecksumTool, PatchesInPlaceOrIntoOutput) {
    const auto in = write("in.bin", image(300, 0x10008000));
    ASSERT_EQ(run(in.string() + " " + (dir_ / "out.bin").string()), 0);
    const auto out = read(dir_ / "out.bin");
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(lpc_checksum::vector_sum(out), 0u);
    // With an output path given, the input must stay unpatched.
    EXPECT_NE(lpc_checksum::vector_sum(read(in)), 0u);

    ASSERT_EQ(run(in.string()), 0);
    EXPECT_EQ(read(in), out);
}

TEST_F(ChecksumTool, RefusesBadInputWithNonZeroExit) {
    const auto short_file = write("short.bin", image(100, 0x10008000));
    const auto flash_sp = write("flash_sp.bin", image(300, 0x00001000));
    for (const auto& path : {short_file, flash_sp, dir_ / "missing.bin"}) {
        // The contents are taken before the run, so a refusal that still altered the file would
        // show.
        const auto before = fs::exists(path) ? read(path) : std::vector<std::uint8_t>{};
        EXPECT_NE(run(path.string()), 0) << path;
        if (fs::exists(path)) {
            EXPECT_EQ(read(path), before) << path;
        }
    }
    EXPECT_NE(run(""), 0);
}
