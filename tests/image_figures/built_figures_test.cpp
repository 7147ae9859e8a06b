// The figures of the chip build, when it has run: every goal met and every
// stack within its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

const std::filesystem::path kFigures = std::filesystem::path(NERIFON_IMAGE_DIR) / "Nerifon.figures.txt";

TEST(BuiltImageFigures, GoalsMetAndStacksWithinTheirSize) {
    std::ifstream in(kFigures);
    if (!in) GTEST_SKIP() << "no chip build figures at " << kFigures;
    static const std::regex goal_re(R"(goal <= \S+ \(\d+\): (\w+))");
    static const std::regex margin_re(R"(^  (\S+)  \d+ of \d+, margin (-?\d+))");
    int goals = 0;
    int stacks = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, goal_re)) {
            ++goals;
            EXPECT_EQ(m[1], "met") << line;
        }
        if (std::regex_search(line, m, margin_re)) {
            ++stacks;
            EXPECT_GE(std::stol(m[2]), 0) << line;
        }
    }
    EXPECT_GT(goals, 0) << "no goals in " << kFigures;
    EXPECT_GT(stacks, 0) << "no task stacks in " << kFigures;
}

}  // namespace
