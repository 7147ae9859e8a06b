// UART driver: set-up of ports 0, 1 and 3, the receive and THRE interrupt
// handlers, and blocking transmission.
#include "uart.h"

#include "chip/core_cm3.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/lpc17xx_uart.h"
#include "chip/system.h"

volatile uint8_t UART0Buffer[BUFSIZE];
volatile uint8_t UART1Buffer[BUFSIZE];
volatile uint8_t UART3Buffer[BUFSIZE];
volatile uint32_t UART0Count = 0;
volatile uint32_t UART1Count = 0;
volatile uint32_t UART3Count = 0;
volatile uint32_t UART0Status = 0;
volatile uint32_t UART1Status = 0;
volatile uint32_t UART3Status = 0;
volatile uint8_t UART0TxEmpty = 1;
volatile uint8_t UART1TxEmpty = 1;
volatile uint8_t UART3TxEmpty = 1;

namespace {

using namespace lpc17xx;

constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_RXFE | LSR_BI;
constexpr uint8_t LCR_8N1 = UART_LCR_WLS_8;
constexpr uint8_t LCR_8N1_DLAB = UART_LCR_WLS_8 | UART_LCR_DLAB;
constexpr uint8_t FCR_ENABLE_RESET = UART_FCR_FIFO_EN | UART_FCR_RX_RESET | UART_FCR_TX_RESET;
constexpr uint32_t IER_ALL = IER_RBR | IER_THRE | IER_RLS;
constexpr uint8_t TX_EMPTY_BIT = 0x01;

struct uart_port {
    const uart_block &regs;
    volatile uint8_t *buffer;
    volatile uint32_t &count;
    volatile uint32_t &status;
    volatile uint8_t &txEmpty;
};

constexpr uart_port port0{UART0, UART0Buffer, UART0Count, UART0Status, UART0TxEmpty};
constexpr uart_port port1{UART1, UART1Buffer, UART1Count, UART1Status, UART1TxEmpty};
constexpr uart_port port3{UART3, UART3Buffer, UART3Count, UART3Status, UART3TxEmpty};

const uart_port *port_of(uint32_t portNum) {
    switch (portNum) {
    case 0: return &port0;
    case 1: return &port1;
    case 3: return &port3;
    default: return nullptr;
    }
}

inline __attribute__((always_inline)) void store_byte(const uart_port &p) {
    uint32_t count = p.count;
    p.buffer[count] = p.regs.RBR.read();
    count++;
    if (count == BUFSIZE) {
        count = 0;
    }
    p.count = count;
}

// One interrupt, one source: the port raises it again while bytes wait.
inline __attribute__((always_inline)) void uart_interrupt(const uart_port &p) {
    uint8_t IIRValue = static_cast<uint8_t>(p.regs.IIR.read());
    IIRValue = (IIRValue >> UART_IIR_ID_SHIFT) & UART_IIR_ID_MASK;

    if (IIRValue == IIR_RLS) {
        const uint8_t LSRValue = p.regs.LSR.read();
        if (LSRValue & LSR_ERRORS) {
            p.status = LSRValue;
            (void)p.regs.RBR.read();
            return;
        }
        if (LSRValue & LSR_RDR) {
            store_byte(p);
        }
    } else if (IIRValue == IIR_RDA) {
        store_byte(p);
    } else if (IIRValue == IIR_CTI) {
        p.status = p.status | UART_STATUS_CTI;
    } else if (IIRValue == IIR_THRE) {
        const uint8_t LSRValue = p.regs.LSR.read();
        p.txEmpty = (LSRValue & LSR_THRE) ? 1 : 0;
    }
}

}  // namespace

uint32_t UARTInit(uint32_t PortNum, uint32_t baudrate) {
    // A zero rate would divide by zero: refused like an unknown port.
    const uart_port *p = port_of(PortNum);
    if (p == nullptr || baudrate == 0) {
        return 0;
    }

    uint32_t pclkdiv = 0;
    IRQn_Type irq = UART0_IRQn;
    switch (PortNum) {
    case 0:
        PINSEL0.clear(PINSEL0_P0_2_P0_3_MASK);
        PINSEL0.set(PINSEL0_P0_2_P0_3_UART0);
        pclkdiv = (PCLKSEL0.read() >> PCLKSEL0_UART0_SHIFT) & PCLKSEL_MASK;
        irq = UART0_IRQn;
        break;
    case 1:
        PINSEL4.clear(PINSEL4_P2_0_P2_1_MASK);
        PINSEL4.set(PINSEL4_P2_0_P2_1_UART1);
        pclkdiv = (PCLKSEL0.read() >> PCLKSEL0_UART1_SHIFT) & PCLKSEL_MASK;
        irq = UART1_IRQn;
        break;
    default:
        PINSEL0.clear(PINSEL0_P0_0_P0_1_MASK);
        PINSEL0.set(PINSEL0_P0_0_P0_1_UART3);
        PCONP.set(PCONP_PCUART3);
        pclkdiv = (PCLKSEL1.read() >> PCLKSEL1_UART3_SHIFT) & PCLKSEL_MASK;
        irq = UART3_IRQn;
        break;
    }

    const uint32_t pclk = SystemCoreClock / pclksel_divider(pclkdiv);

    p->regs.LCR.write(LCR_8N1_DLAB);
    const uint32_t Fdiv = (pclk / UART_OVERSAMPLING) / baudrate;
    p->regs.DLM.write(static_cast<uint8_t>((Fdiv >> UART_DLM_SHIFT) & UART_DLL_MASK));
    p->regs.DLL.write(static_cast<uint8_t>(Fdiv & UART_DLL_MASK));
    p->regs.LCR.write(LCR_8N1);
    p->regs.FCR.write(FCR_ENABLE_RESET);
    NVIC_EnableIRQ(irq);
    p->regs.IER.write(IER_ALL);
    return 1;
}

// The flag is cleared before THR is written, so a THRE confirmation that
// arrives after the write is never undone.
void UARTSend(uint32_t portNum, const uint8_t *BufferPtr, uint32_t Length) {
    const uart_port *p = port_of(portNum);
    if (p == nullptr) {
        return;
    }
    while (Length != 0) {
        while ((p->txEmpty & TX_EMPTY_BIT) == 0) {
            chip::busy_wait_hint();
        }
        p->txEmpty = 0;
        p->regs.THR.write(*BufferPtr);
        BufferPtr++;
        Length--;
    }
}

extern "C" void UART0_IRQHandler(void) { uart_interrupt(port0); }
extern "C" void UART1_IRQHandler(void) { uart_interrupt(port1); }
extern "C" void UART3_IRQHandler(void) { uart_interrupt(port3); }
