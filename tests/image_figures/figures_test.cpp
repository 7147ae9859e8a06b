#include "figures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace stack_report {
namespace {

// The chip build's configuration: 16-byte block header, 8-byte alignment.
HeapRecords chip_records() {
    HeapRecords r{};
    r.magic = kHeapRecordsMagic;
    r.heap_size = 19456;
    r.block_header = 16;
    r.alignment = 8;
    r.task_record = 76;
    r.queue_record = 80;
    r.stack_word = 4;
    r.idle_stack_words = 80;
    return r;
}

TEST(HeapFigures, BlockSizesRoundUpWithTheHeader) {
    const struct {
        std::uint32_t requested, taken;
    } cases[] = {{80, 96}, {76, 96}, {21, 40}, {2000, 2016}, {320, 336}, {1, 24}, {8, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(heap_block(chip_records(), c.requested), c.taken) << c.requested;
    }
}

TEST(HeapFigures, StartupObjectsInCreationOrder) {
    StartupObjects objects;
    objects.mutexes = {"console"};
    objects.queues = {{"readings", 5, 4}};
    objects.tasks = {{"sampling", 2000}, {"upload", 2000}, {"idle", 320}};
    const auto heap = startup_heap(chip_records(), objects);
    ASSERT_EQ(heap.size(), 9u);
    EXPECT_EQ(heap[0].what, "console (mutex)");
    EXPECT_EQ(heap[2].requested, 21u);
    EXPECT_EQ(heap[8].what, "idle stack");
    std::uint32_t taken = 0;
    for (const auto& h : heap) taken += h.taken;
    EXPECT_EQ(taken, 4888u);
}

TEST(HeapFigures, RecordsFileIsLittleEndianWithItsMagic) {
    const HeapRecords r = chip_records();
    std::string bytes;
    for (const std::uint32_t* f = &r.magic; f != &r.magic + sizeof r / 4; ++f) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((*f >> (8 * i)) & 0xFF);
    }
    std::istringstream good(bytes);
    EXPECT_EQ(read_heap_records(good).task_record, 76u);
    std::istringstream bad("\x01\x02\x03\x04" + bytes.substr(4));
    EXPECT_THROW(read_heap_records(bad), std::runtime_error);
    std::istringstream truncated(bytes.substr(0, 10));
    EXPECT_THROW(read_heap_records(truncated), std::runtime_error);
}

TEST(ImageSize, FlashIsTextAndDataAndRamIsDataAndBss) {
    std::istringstream in(
        "   text\t   data\t    bss\t    dec\t    hex\tfilename\n"
        "  18700\t     16\t  21380\t  40096\t   9ca0\tNerifon.elf\n");
    const ImageSize s = read_size(in);
    EXPECT_EQ(s.flash(), 18716u);
    EXPECT_EQ(s.ram(), 21396u);
    std::istringstream header_only("   text\t   data\t    bss\n");
    EXPECT_THROW(read_size(header_only), std::runtime_error);
}

TEST(Goals, KibibytesRoundDownToWholeBytes) {
    EXPECT_EQ(parse_goal("1.7KiB").bytes, 1740u);
    EXPECT_EQ(parse_goal("1.2KiB").bytes, 1228u);
    EXPECT_EQ(parse_goal("20KiB").bytes, 20480u);
    EXPECT_EQ(parse_goal("1500").bytes, 1500u);
    EXPECT_THROW(parse_goal("12kB"), std::invalid_argument);
}

TEST(Figures, TasksAddTheContextSwitchAndHandlersNestByLevel) {
    CallGraph graph;
    graph.set_frame("task", 100, FrameSource::compiler);
    graph.set_frame("reset", 50, FrameSource::compiler);
    graph.set_frame("tick", 40, FrameSource::compiler);
    graph.set_frame("uart_a", 8, FrameSource::compiler);
    graph.set_frame("uart_b", 16, FrameSource::compiler);
    Settings s;
    s.tasks = {{"task", 2000, parse_goal("1.2KiB")}};
    s.main_root = "reset";
    s.handler_levels = {{"tick"}, {"uart_a", "uart_b"}};

    const Figures f = compute_figures(graph, s, std::nullopt, std::nullopt);
    ASSERT_EQ(f.tasks.size(), 1u);
    ASSERT_TRUE(f.main_stack);
    EXPECT_EQ(f.tasks[0].total, 100u + kContextSwitchBytes);
    EXPECT_EQ(f.main_stack->startup_total, 50u + kExceptionFrameBytes + 16u);
    EXPECT_EQ(f.main_stack->handler_total, 40u + kExceptionFrameBytes + 16u);
    EXPECT_EQ(f.main_stack->worst(), 50u + kExceptionFrameBytes + 16u);

    const std::string text = format_figures(f, graph);
    EXPECT_NE(text.find("task  164 of 2000, margin 1836   goal <= 1.2KiB (1228): met"), std::string::npos) << text;
}

TEST(Figures, MissingEntryFunctionIsAnError) {
    CallGraph graph;
    graph.set_frame("reset", 50, FrameSource::compiler);
    Settings s;
    s.main_root = "reset";
    s.handler_levels = {{"absent_handler"}};
    EXPECT_NO_THROW(compute_figures(graph, s, std::nullopt, std::nullopt));
    s.tasks = {{"renamed_task", 2000, std::nullopt}};
    EXPECT_THROW(compute_figures(graph, s, std::nullopt, std::nullopt), std::runtime_error);
}

}  // namespace
}  // namespace stack_report
