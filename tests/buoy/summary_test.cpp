// The summary's figures, counted from the board's events, against runs whose
// answers are known; and a stand-in firmware with other console texts that
// does the same work and gets the same counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "FreeRTOS.h"
#include "adc.h"
#include "buoy_run.h"
#include "chip/system.h"
#include "config.h"
#include "queue.h"
#include "quelion.h"
#include "task.h"
#include "traceOut.h"

namespace buoytest {
namespace {

constexpr int kSysTick = 15;
constexpr int kUart0 = 16 + 5;

sim::BuoyConfig with(sim::WiflyFault fault) {
    sim::BuoyConfig config;
    config.temperature_c = 30.6;
    config.module_fault = fault;
    return config;
}

// Three samples (0, 59.4 and 118.8 s) and their three whole cycles.
TEST(SummaryFigures, NormalRun) {
    BuoyRun run(with(sim::WiflyFault::none));
    ASSERT_TRUE(run.run_until_ns(170 * kSecond));
    const sim::trace::SummaryFigures& f = run.buoy().figures();
    EXPECT_EQ(f.samples, 3u);
    EXPECT_EQ(f.readings_queued, 3u);
    EXPECT_EQ(f.readings_refused, 0u);
    EXPECT_EQ(f.deepest_queue, 1u);
    EXPECT_EQ(f.queue_length, 5u);
    EXPECT_EQ(f.upload_cycles, 3u);
    EXPECT_EQ(f.readings_uploaded, 3u);
    EXPECT_EQ(f.stats_uploaded, 3u);
    EXPECT_EQ(f.relay_requests, 6u);
    EXPECT_EQ(f.requests_failed, 0u);
    EXPECT_EQ(f.connections_failed, 0u);
    EXPECT_TRUE(f.faults.empty());
    EXPECT_EQ(f.console_lines, 2u + 3 * 3);  // start-up, then Leido, Recibido, Enviado per reading
    // Idle spans step many ticks without their exception.
    EXPECT_GT(f.exceptions[kSysTick], 0u);
    EXPECT_LT(static_cast<double>(f.exceptions[kSysTick]), 170e9 / kTickNs);
    EXPECT_GT(f.exceptions[kUart0], 0u);
}

// The cycles run (the reset pulses go out) but nothing reaches the relay.
TEST(SummaryFigures, AbsentModule) {
    BuoyRun run(with(sim::WiflyFault::absent));
    ASSERT_TRUE(run.run_until_ns(170 * kSecond));
    const sim::trace::SummaryFigures& f = run.buoy().figures();
    EXPECT_EQ(f.samples, 3u);
    EXPECT_EQ(f.upload_cycles, 3u);
    EXPECT_EQ(f.readings_uploaded, 0u);
    EXPECT_EQ(f.relay_requests, 0u);
    ASSERT_EQ(f.faults.count("absent"), 1u);
    EXPECT_GT(f.faults.at("absent"), 0u);
}

// One cycle that never ends: five readings wait, the next sends give up and
// every give-up is followed by a new sample at once.
TEST(SummaryFigures, BabblingModuleCountsReSamplesAfterAFullQueue) {
    BuoyRun run(with(sim::WiflyFault::babbling));
    ASSERT_TRUE(run.run_until_ns(357 * kSecond));
    const sim::trace::SummaryFigures& f = run.buoy().figures();
    EXPECT_EQ(f.upload_cycles, 1u);
    EXPECT_EQ(f.readings_queued, 6u);  // the one taken, then five waiting
    EXPECT_EQ(f.deepest_queue, 5u);
    EXPECT_GE(f.readings_refused, 1u);
    // The last sample may still be on its way to the queue.
    EXPECT_GE(f.samples, f.readings_queued + f.readings_refused);
    EXPECT_LE(f.samples, f.readings_queued + f.readings_refused + 1);
    EXPECT_EQ(f.readings_uploaded, 0u);
    EXPECT_GT(f.faults.at("babbling"), 0u);
    const std::string text = sim::trace::summary_text(f, {});
    EXPECT_NE(text.find(std::to_string(f.readings_refused) + " re-sampled after a full queue"), std::string::npos)
        << text;
}

// A reading of 0 is never queued: the task samples again at once.
TEST(SummaryFigures, SamplesStuckAtZero) {
    BuoyRun run(with(sim::WiflyFault::none));
    run.buoy().sensor().force_zero(0, UINT64_MAX);
    ASSERT_TRUE(run.run_until_ns(200 * kSecond));
    const sim::trace::SummaryFigures& f = run.buoy().figures();
    EXPECT_GT(f.samples, 1000u);
    EXPECT_EQ(f.readings_queued, 0u);
    EXPECT_EQ(f.upload_cycles, 0u);
    EXPECT_EQ(f.faults.at("sensor at 0 V"), f.samples);
    EXPECT_NE(sim::trace::summary_text(f, {}).find(" not queued (a reading of 0, or on its way)"), std::string::npos);
}

// The stand-in's shared state (test data, not firmware).
xQueueHandle g_readings;

void stand_in_sampler(void*) {
    ADCInit(2'000'000);
    for (;;) {
        const std::uint32_t raw = ADC0Read(0);
        const float celsius = (static_cast<float>(raw) * 3300.0f / 4095.0f - 500.0f) / 10.0f;
        traceOutFloat("muestra %.1f", celsius);
        xQueueSendToBack(g_readings, &celsius, 10);
        vTaskDelay(60'000);
    }
}

void stand_in_uploader(void*) {
    for (;;) {
        float reading = 0;
        if (xQueueReceive(g_readings, &reading, portMAX_DELAY) != pdPASS) continue;
        serverConf();
        quelionOpen();
        quelionSendDatof(&reading);
        sendDatoBBDDf(5, &reading);
        quelionClose();
        traceOut("subida hecha");
    }
}

// Other console texts, the same work: the counts do not read the console.
TEST(SummaryFigures, CountedFromWhatTheBoardDoesNotFromConsoleTexts) {
    BuoyRun run(with(sim::WiflyFault::none));
    run.buoy().power_on([] {
        SystemInit();
        traceOutInit();
        g_readings = xQueueCreate(5, sizeof(float));
        xTaskCreate(stand_in_sampler, "muestreo", 500, NULL, 2, NULL);
        xTaskCreate(stand_in_uploader, "subida", 500, NULL, 3, NULL);
        vTaskStartScheduler();
    });
    ASSERT_NE(run.buoy().board().run_until_ns(170 * kSecond), sim::RunStatus::halted);
    EXPECT_TRUE(run.console_lines("Leido").empty());
    EXPECT_TRUE(run.console_lines("Enviado").empty());
    EXPECT_EQ(run.console_lines("muestra").size(), 3u);
    const sim::trace::SummaryFigures& f = run.buoy().figures();
    EXPECT_EQ(f.samples, 3u);
    EXPECT_EQ(f.readings_queued, 3u);
    EXPECT_EQ(f.upload_cycles, 3u);
    EXPECT_EQ(f.readings_uploaded, 3u);
    EXPECT_EQ(f.stats_uploaded, 3u);
    EXPECT_EQ(f.console_lines, 1u + 3 + 3);  // "Output Terminal Online", then one per sample and per upload
}

// The task names the board was told of, first switch included.
TEST(BoardEvents, TaskSwitchesNameBothTasks) {
    BuoyRun run(with(sim::WiflyFault::none));
    std::vector<std::pair<std::string, std::string>> switches;
    const auto s = run.buoy().hub().subscribe(
        [&](const sim::trace::TaskSwitch& e) { switches.emplace_back(std::string(e.from), std::string(e.to)); });
    ASSERT_TRUE(run.run_until_ns(1 * kSecond));
    ASSERT_GE(switches.size(), 3u);
    EXPECT_EQ(switches[0].first, "");
    EXPECT_EQ(switches[0].second, "Tarea Envio");  // the highest priority, names cut to 12 characters
    for (std::size_t i = 1; i < switches.size(); ++i) EXPECT_EQ(switches[i].first, switches[i - 1].second) << i;
}

}  // namespace
}  // namespace buoytest
