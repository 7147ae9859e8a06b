#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "disassembly.h"
#include "fixture_graph.h"
#include "gcc_reports.h"
#include "library_table.h"

namespace stack_report {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(StackUsageFile, KeysByLocationAndNameAndMarksDynamicFrames) {
    std::istringstream in(
        "/src/a.cpp:34:6:void {anonymous}::helper()\t0\tstatic\n"
        "/src/a.cpp:40:5:int h(int)\t8\tdynamic,bounded\n");
    StackUsageTable table;
    read_stack_usage(in, table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("/src/a.cpp:34:6:void {anonymous}::helper()").bytes, 0u);
    EXPECT_FALSE(table.at("/src/a.cpp:34:6:void {anonymous}::helper()").dynamic);
    EXPECT_EQ(table.at("/src/a.cpp:40:5:int h(int)").bytes, 8u);
    EXPECT_TRUE(table.at("/src/a.cpp:40:5:int h(int)").dynamic);
}

TEST(CallGraphFile, TemplateInstancesAtOneLocationKeepTheirOwnFrames) {
    StackUsageTable usage;
    std::istringstream su(
        "/src/f.cpp:3:6:void put(T) [with T = int]\t24\tstatic\n"
        "/src/f.cpp:3:6:void put(T) [with T = double]\t536\tstatic\n");
    read_stack_usage(su, usage);
    std::istringstream ci(
        "node: { title: \"/src/f.cpp:_Z3putIiEvT_\" label: \"void put(T) [with T = int]\\n/src/f.cpp:3:6\\n0 bytes "
        "(static)\" }\n"
        "node: { title: \"/src/f.cpp:_Z3putIdEvT_\" label: \"void put(T) [with T = double]\\n/src/f.cpp:3:6\\n0 "
        "bytes (static)\" }\n");
    CallGraph graph;
    read_call_graph(ci, usage, graph);
    EXPECT_EQ(graph.find("_Z3putIiEvT_")->frame, 24u);
    EXPECT_EQ(graph.find("_Z3putIdEvT_")->frame, 536u);
}

TEST(StackUsageFile, MalformedLineIsAnError) {
    std::istringstream in("no tabs here\n");
    StackUsageTable table;
    EXPECT_THROW(read_stack_usage(in, table), std::runtime_error);
}

TEST(Disassembly, FramesCallsTailCallsAndIndirectCalls) {
    std::ifstream in(test::fixture("image.dis"));
    const auto image = read_disassembly(in);
    ASSERT_EQ(image.size(), 4u);

    const ImageFunction& caller = image.at("caller");
    EXPECT_EQ(caller.frame, 6u * 4u + 1000u);
    EXPECT_THAT(caller.callees, ElementsAre("snprintf", "tail"));
    EXPECT_TRUE(caller.indirect);

    const ImageFunction& snprintf_fn = image.at("snprintf");
    EXPECT_EQ(snprintf_fn.frame, 4u * 4u + 4u + 12u);
    EXPECT_THAT(snprintf_fn.callees, ElementsAre("snprintf"));
    EXPECT_FALSE(snprintf_fn.indirect);

    EXPECT_EQ(image.at("tail").frame, 4u);
    EXPECT_TRUE(image.at("tail").dynamic);

    // Two file-local functions of one name: the larger frame, both calls.
    const ImageFunction& local = image.at("_ZN12_GLOBAL__N_15localEv");
    EXPECT_EQ(local.frame, 16u);
    EXPECT_THAT(local.callees, ElementsAre("snprintf", "tail"));
}

TEST(Disassembly, ImageGraphReportsRecursionIndirectAndDynamicFrames) {
    std::ifstream in(test::fixture("image.dis"));
    CallGraph graph;
    add_image(read_disassembly(in), graph);
    const Analysis a = graph.analyse("caller");
    EXPECT_EQ(a.worst.bytes, 1024u + 32u);
    EXPECT_THAT(a.cycles, ElementsAre(ElementsAre("snprintf")));
    EXPECT_THAT(a.indirect, ElementsAre("caller"));
    EXPECT_THAT(a.dynamic, ElementsAre("tail"));
}

TEST(LibraryTable, ResolvesListedIndirectCalls) {
    std::istringstream in("frame put 4\nindirect fmt put\nindirect init\n");
    const LibraryTable table = read_library_table(in);
    CallGraph graph;
    graph.set_frame("fmt", 100, FrameSource::image);
    graph.add_indirect_call("fmt");
    graph.add_indirect_call("init");
    EXPECT_THAT(apply_library_table(table, graph), ElementsAre("fmt -> put", "init -> (none)"));
    const Analysis a = graph.analyse("fmt");
    EXPECT_EQ(a.worst.bytes, 104u);
    EXPECT_TRUE(a.bounded());
}

TEST(LibraryTable, UnknownKindIsAnError) {
    std::istringstream in("frames x 4\n");
    EXPECT_THROW(read_library_table(in), std::runtime_error);
}

}  // namespace
}  // namespace stack_report
