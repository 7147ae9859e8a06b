#include "fixture.h"

namespace devtest {
std::function<void()> on_uart0_irq;
std::function<void()> on_timer0_irq;
std::function<void()> on_timer1_irq;
}  // namespace devtest

extern "C" void UART0_IRQHandler() {
    if (devtest::on_uart0_irq) devtest::on_uart0_irq();
}
extern "C" void TIMER0_IRQHandler() {
    if (devtest::on_timer0_irq) devtest::on_timer0_irq();
}
extern "C" void TIMER1_IRQHandler() {
    if (devtest::on_timer1_irq) devtest::on_timer1_irq();
}
