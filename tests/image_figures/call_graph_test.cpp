#include "call_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture_graph.h"

namespace stack_report {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::graph_of;

TEST(CallGraph, ChainAddsEveryFrameAndTakesTheStackUsageFileOverTheLabel) {
    const auto graph = graph_of("chain");
    const Analysis a = graph.analyse("main");
    EXPECT_EQ(a.worst.bytes, 8u + 16u + 24u);
    EXPECT_THAT(a.worst.functions, ElementsAre("main", "_Z6middlev", "_Z4leafv"));
    EXPECT_TRUE(a.bounded());
}

TEST(CallGraph, DiamondTakesTheDeeperSideAndMergesFileLocalNames) {
    const auto graph = graph_of("diamond");
    const Analysis a = graph.analyse("top");
    EXPECT_EQ(a.worst.bytes, 4u + 100u + 8u);
    EXPECT_THAT(a.worst.functions, ElementsAre("top", "left", "_ZN12_GLOBAL__N_16bottomEv"));
    EXPECT_TRUE(a.bounded());
}

TEST(CallGraph, CycleIsReportedOnceAndCountedOnce) {
    const auto graph = graph_of("cycle");
    const Analysis a = graph.analyse("entry");
    EXPECT_EQ(a.worst.bytes, 8u + 16u + 32u + 4u);
    EXPECT_THAT(a.cycles, ElementsAre(ElementsAre("ping", "pong")));
    EXPECT_THAT(a.indirect, ElementsAre("entry"));
    EXPECT_FALSE(a.bounded());
    EXPECT_EQ(graph.find("__indirect_call"), nullptr);
}

TEST(CallGraph, LibraryFunctionWithoutReportFallsBackToTheTable) {
    auto graph = graph_of("library");
    EXPECT_THAT(graph.analyse("_Z11format_linef").unknown, ElementsAre("__aeabi_f2d", "memset", "snprintf"));

    test::apply_fixture_table(graph);
    const Analysis a = graph.analyse("_Z11format_linef");
    EXPECT_EQ(a.worst.bytes, 516u + 420u);
    EXPECT_EQ(graph.find("snprintf")->source, FrameSource::table);
    EXPECT_THAT(a.unknown, ElementsAre("memset"));
}

TEST(CallGraph, TableNeverOverridesAMeasuredFrameAndTheLargerMeasureHolds) {
    CallGraph graph;
    graph.set_frame("f", 8, FrameSource::compiler);
    graph.set_frame("f", 4, FrameSource::image);
    graph.set_frame("f", 100, FrameSource::table);
    EXPECT_EQ(graph.find("f")->frame, 8u);
    graph.set_frame("f", 12, FrameSource::image);
    EXPECT_EQ(graph.find("f")->frame, 12u);
    EXPECT_EQ(graph.find("f")->source, FrameSource::image);
}

TEST(CallGraph, RootsResolveByPlainName) {
    CallGraph graph;
    graph.function("_Z15vRunReadSensorsPv");
    graph.function("_ZN12_GLOBAL__N_111prvIdleTaskEPv");
    graph.function("_ZN12_GLOBAL__N_114send_formattedIdEEvmPKcT_b.constprop.0");
    EXPECT_EQ(graph.resolve("vRunReadSensors"), "_Z15vRunReadSensorsPv");
    EXPECT_EQ(graph.resolve("prvIdleTask"), "_ZN12_GLOBAL__N_111prvIdleTaskEPv");
    EXPECT_EQ(plain_name("_ZN12_GLOBAL__N_114send_formattedIdEEvmPKcT_b.constprop.0"), "send_formatted<double>");
    EXPECT_EQ(graph.resolve("absent"), std::nullopt);
}

TEST(CallGraph, MissingRootIsAnUnknownFunction) {
    const CallGraph graph;
    const Analysis a = graph.analyse("UART2_IRQHandler");
    EXPECT_EQ(a.worst.bytes, 0u);
    EXPECT_THAT(a.unknown, ElementsAre("UART2_IRQHandler"));
    EXPECT_THAT(a.cycles, IsEmpty());
}

}  // namespace
}  // namespace stack_report
