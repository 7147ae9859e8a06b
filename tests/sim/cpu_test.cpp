#include "sim/cpu/cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> g_log;
sim::Cpu* g_cpu = nullptr;

void irq5() { g_log.push_back("irq5"); }
void irq6() {
    g_log.push_back("irq6 in");
    g_cpu->set_pending(16 + 5);
    g_cpu->take_pending();
    g_log.push_back("irq6 out");
}
void pendsv() { g_log.push_back("pendsv"); }
void systick() {
    g_log.push_back("systick");
    g_cpu->set_pending(14);
}

struct CpuTest : ::testing::Test {
    std::string halted;
    sim::Engine engine{100'000'000};
    sim::trace::Hub hub{engine};
    sim::Cpu cpu{35, [this](std::string r) { halted = std::move(r); }, hub};
    CpuTest() {
        g_log.clear();
        g_cpu = &cpu;
        cpu.set_handler(21, irq5);
        cpu.set_handler(22, irq6);
        cpu.set_handler(14, pendsv);
        cpu.set_handler(15, systick);
    }
};

TEST_F(CpuTest, BasepriMasksLowerPrioritiesOnly) {
    cpu.set_irq_enabled(5, true);
    cpu.set_priority(14, 0xF8);
    cpu.set_basepri(0x28);
    cpu.set_pending(14);
    cpu.set_pending(21);  // priority 0 beats BASEPRI 0x28
    cpu.take_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq5"}));
    cpu.set_basepri(0);
    cpu.take_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq5", "pendsv"}));
}

// What an observer hears: the mask, the request line, entry and exit by
// number, nested as taken.
TEST_F(CpuTest, ReportsMaskLineAndExceptionsAsTheyHappen) {
    std::vector<std::string> heard;
    const auto s1 = hub.subscribe([&](const sim::trace::BasepriChange& e) { heard.push_back("basepri " + std::to_string(e.value)); });
    const auto s2 = hub.subscribe([&](const sim::trace::IrqLine& e) {
        heard.push_back("line " + std::to_string(e.irq) + (e.asserted ? " up" : " down"));
    });
    const auto s3 = hub.subscribe([&](const sim::trace::ExceptionEntry& e) { heard.push_back("enter " + std::to_string(e.number)); });
    const auto s4 = hub.subscribe([&](const sim::trace::ExceptionExit& e) { heard.push_back("exit " + std::to_string(e.number)); });
    cpu.set_irq_enabled(6, true);
    cpu.set_basepri(0x2F);  // kept as its implemented bits
    cpu.set_irq_line(6, true);
    cpu.set_irq_line(6, true);  // no change, no report
    cpu.set_irq_line(6, false);  // the request stays pending
    cpu.set_basepri(0);
    cpu.take_pending();
    EXPECT_EQ(heard,
              (std::vector<std::string>{"basepri 40", "line 6 up", "line 6 down", "basepri 0", "enter 22", "exit 22"}));
}

TEST_F(CpuTest, PrimaskHoldsOffPriorityZero) {
    cpu.set_irq_enabled(5, true);
    cpu.set_primask(true);
    cpu.set_pending(21);
    cpu.take_pending();
    EXPECT_TRUE(g_log.empty());
    cpu.set_primask(false);
    cpu.take_pending();
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(CpuTest, OnlyStrictlyHigherPriorityPreempts) {
    cpu.set_irq_enabled(5, true);
    cpu.set_irq_enabled(6, true);
    cpu.set_pending(22);  // both at 0: irq5 waits for irq6 to return
    cpu.take_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq6 in", "irq6 out", "irq5"}));
    g_log.clear();
    cpu.set_priority(22, 0x40);
    cpu.set_pending(22);  // irq5 at 0 now preempts irq6 at 0x40
    cpu.take_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"irq6 in", "irq5", "irq6 out"}));
}

TEST_F(CpuTest, TailChainsPendSvAfterSysTick) {
    cpu.set_priority(14, 0xF8);
    cpu.set_priority(15, 0xF8);
    cpu.set_pending(15);
    cpu.take_pending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"systick", "pendsv"}));
}

TEST_F(CpuTest, PriorityFieldKeepsUpperFiveBits) {
    cpu.set_priority(21, 0xFF);
    EXPECT_EQ(cpu.priority_field(21), 0xF8);
}

TEST_F(CpuTest, DisabledOrMissingHandler) {
    cpu.set_pending(21);
    cpu.take_pending();
    EXPECT_TRUE(g_log.empty());  // not enabled in the NVIC
    cpu.set_irq_enabled(2, true);
    cpu.set_pending(18);
    cpu.take_pending();
    EXPECT_NE(halted.find("TIMER1"), std::string::npos) << halted;
}

TEST(CpuNames, FollowTheVectorOrder) {
    const std::pair<int, std::string> cases[] = {
        {1, "Reset"},  {7, "reserved"}, {11, "SVCall"}, {15, "SysTick"},     {16, "WDT"},
        {21, "UART0"}, {24, "UART3"},   {38, "ADC"},    {50, "CANActivity"}, {51, "reserved"}};
    for (const auto& [exception, name] : cases) EXPECT_EQ(sim::Cpu::exception_name(exception), name) << exception;
}

TEST_F(CpuTest, LevelLinePendsAgainWhileAsserted) {
    int count = 0;
    static int* counter;
    counter = &count;
    cpu.set_handler(21, [] {
        if (++*counter == 3) g_cpu->set_irq_line(5, false);
    });
    cpu.set_irq_enabled(5, true);
    cpu.set_irq_line(5, true);
    cpu.take_pending();
    EXPECT_EQ(count, 3);
}

}  // namespace
