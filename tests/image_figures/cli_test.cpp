// The figures tool as the chip build runs it, on the fixture reports.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string run(const std::string& arguments, int& status) {
    const std::string command = std::string(STACK_REPORT_EXE) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
    status = pclose(pipe.release());
    return out;
}

const std::string kFixtures = FIGURES_FIXTURES;

TEST(StackReportTool, PrintsEachRootWithItsPathAndWhatIsNotBounded) {
    int status = -1;
    const std::string out =
        run("--reports " + kFixtures + "/cycle --reports " + kFixtures + "/chain --library " + kFixtures +
                "/library_table.txt --task entry:200:100 --main main --handlers leaf",
            status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("entry  124 of 200, margin 76   goal <= 100 (100): MISSED"), std::string::npos) << out;
    EXPECT_NE(out.find("RECURSION, counted once: ping -> pong -> ping"), std::string::npos) << out;
    EXPECT_NE(out.find("INDIRECT CALLS, targets unknown and not counted: entry"), std::string::npos) << out;
    EXPECT_NE(out.find("start-up 108: main path 48 + frame 36 + leaf 24"), std::string::npos) << out;
}

TEST(StackReportTool, RefusesSizesThatAreNotByteCounts) {
    for (const char* bad : {"abc", "-5", "12k", "4294967296"}) {
        int status = -1;
        const std::string out = run(std::string("--ram ") + bad, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad << ": " << out;
        EXPECT_NE(out.find(std::string("not a number: ") + bad), std::string::npos) << out;
    }
}

TEST(StackReportTool, ValuesJoinedByAnEqualsSignOrGivenApart) {
    int status = -1;
    const std::string out = run("--reports=" + kFixtures + "/cycle --reports " + kFixtures + "/chain --library=" +
                                    kFixtures + "/library_table.txt --task=entry:200:100 --main main --handlers=leaf",
                                status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("entry  124 of 200, margin 76   goal <= 100 (100): MISSED"), std::string::npos) << out;
}

TEST(StackReportTool, AMissingValueIsAUsageErrorNotTheNextOption) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--ram --task x:1", "--ram needs a value"},
        {"--task", "--task needs a value"},
        {"--flash-goal ' 20KiB'", "not a size:  20KiB"},
        {"--flash-goal 0x20KiB", "not a size: 0x20KiB"},
        {"--flash-goal infKiB", "not a size: infKiB"},
        {"--ram 0x8000", "not a number: 0x8000"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out = run(c.args, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

TEST(StackReportTool, RefusesUnknownOptions) {
    int status = -1;
    const std::string out = run("--frobnicate 1", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("usage:"), std::string::npos) << out;
}

}  // namespace
