#include "sampling_board.h"

#include "chip/system.h"
#include "main.h"
#include "queue.h"
#include "task.h"
#include "traceOut.h"

namespace sampling_test {
namespace {

constexpr unsigned short kStackWords = 500;
constexpr unsigned portBASE_TYPE kSamplingPriority = 2;
constexpr unsigned portBASE_TYPE kReceiverPriority = 3;

std::vector<Reception> g_received;
portTickType g_drain_tick;
std::uint64_t g_start_ns;

void record(float value) {
    g_received.push_back({xTaskGetTickCount(), sim::Board::current().engine().now_ns(), value});
}

void receive_readings(void*) {
    for (;;) {
        float value;
        if (xQueueReceive(xQueueCola, &value, portMAX_DELAY) == pdPASS) record(value);
    }
}

void drain_once(void*) {
    vTaskDelay(g_drain_tick);
    float value;
    while (xQueueReceive(xQueueCola, &value, 0) == pdPASS) record(value);
    for (;;) vTaskSuspend(NULL);
}

}  // namespace

SamplingBoard::SamplingBoard() {
    g_received.clear();
    g_drain_tick = 0;
    g_start_ns = 0;
}

void SamplingBoard::start(Receiver receiver, portTickType drain_tick) {
    g_drain_tick = drain_tick;
    board.boot([receiver] {
        SystemInit();
        traceOutInit();
        xQueueCola = xQueueCreate(kQueueLength, sizeof(float));
        xTaskCreate(vRunReadSensors, "Lectura", kStackWords, NULL, kSamplingPriority, NULL);
        if (receiver == Receiver::always) {
            xTaskCreate(receive_readings, "Receptor", kStackWords, NULL, kReceiverPriority, NULL);
        } else if (receiver == Receiver::drain_at) {
            xTaskCreate(drain_once, "Vaciado", kStackWords, NULL, kReceiverPriority, NULL);
        }
        g_start_ns = sim::Board::current().engine().now_ns();
        vTaskStartScheduler();
    });
}

void SamplingBoard::run_until_ns(double t_ns) {
    const sim::RunStatus status = board.run_until_ns(static_cast<std::uint64_t>(t_ns));
    ASSERT_EQ(status, sim::RunStatus::deadline) << board.halt_reason();
}

std::vector<sim::ConsoleLine> SamplingBoard::lines_starting(const std::string& prefix) const {
    std::vector<sim::ConsoleLine> found;
    for (const sim::ConsoleLine& line : console.lines())
        if (line.text.starts_with(prefix)) found.push_back(line);
    return found;
}

const std::vector<Reception>& SamplingBoard::received() const { return g_received; }

std::uint64_t SamplingBoard::start_ns() const { return g_start_ns; }

}  // namespace sampling_test
