// The LPC17xx UART (16550 style, 16-byte FIFOs) and its serial line.
//
// Time on the line is counted in core cycles: one bit is 16 cycles of the
// peripheral clock per divisor step, so a character's length in core cycles
// depends only on the PCLKSEL divider, the divisor latch, the fractional
// divider and the frame format, not on the core frequency.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_uart.h"

#include "sim/bus/register_block.h"
#include "sim/cpu/cpu.h"
#include "sim/devices/fifo.h"
#include "sim/devices/pincon.h"
#include "sim/devices/syscon.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

struct UartConfig {
    int port;  // 0, 1 or 3
    std::uint32_t base;
    int irq;
    std::uint32_t pconp_bit;
    PclkField pclk;
    // The pins that can carry TXD and RXD, with their PINSEL function.
    std::span<const lpc17xx::pin_function> txd;
    std::span<const lpc17xx::pin_function> rxd;
    bool modem;  // UART1 has the modem registers and no IrDA control
};

class Uart : public RegisterBlock, public SerialLine {
public:
    static constexpr double kRateTolerance = 0.03;
    static constexpr unsigned kCtiCharacters = 4;

    // Bytes and frames are reported to hub.
    Uart(UartConfig config, Engine& engine, Cpu& cpu, Syscon& syscon, Pincon& pincon, trace::Hub& hub);

    void attach(SerialPeer* peer) override { peer_ = peer; }
    void send_to_chip(std::uint8_t byte, double baud) override;
    bool send_frame_to_chip(std::uint8_t byte, double baud, SerialSender& sender, std::uint64_t ticket) override;

    int port() const { return config_.port; }
    bool powered() const { return syscon_.powered(config_.pconp_bit); }
    bool tx_routed() const { return tx_routed_; }
    bool rx_routed() const { return rx_routed_; }
    std::uint32_t divisor() const { return (std::uint32_t{dlm_} << 8) | dll_; }
    // The line rate the UART runs at now, in baud.
    double baud() const { return timing().baud; }
    // One character of the current frame format, in core cycles.
    Cycles char_cycles() const { return timing().char_cycles; }
    bool irq_asserted() const { return line_; }

private:
    struct RxEntry {
        std::uint8_t byte;
        std::uint8_t errors;  // PE, FE, BI of this character
    };
    struct Incoming {
        std::uint8_t byte = 0;
        double baud = 0;
        Cycles end = 0;
        SerialSender* sender = nullptr;  // told when the frame has ended
        std::uint64_t ticket = 0;
    };
    // What follows from the divisors, the frame format and the peripheral
    // clock; made again when one of them changes.
    struct Timing {
        bool valid = false;  // false after a write of DLL, DLM, FDR or LCR
        std::uint64_t clock_generation = 0;
        double baud = 0;
        Cycles char_cycles = 0;
        Cycles thre_delay = 0;  // a character less its stop bits
    };
    // Where this UART samples a frame sent at another rate: the bit of the
    // sender's frame each of its sample points falls in.
    struct Sampling {
        double sender_baud = 0;
        double own_baud = 0;
        std::uint8_t format = 0;
        bool as_sent = false;  // the frame arrives as it was sent, without errors
        bool rate_error = false;
        // Start, up to 8 data bits, parity, stop: the most a frame samples.
        std::uint8_t bit_at[11] = {};
    };

    void define_registers();
    bool dlab() const;
    bool routed(std::span<const lpc17xx::pin_function> pins) const;
    void update_routes();
    const Timing& timing() const {
        if (timing_.valid && timing_.clock_generation == syscon_.clock_generation()) [[likely]]
            return timing_;
        return retime();
    }
    const Timing& retime() const;
    const Sampling& sampling(double sender_baud);
    unsigned word_bits() const;
    bool parity_enabled() const;
    unsigned stop_halfbits() const;
    unsigned frame_halfbits() const;
    Cycles halfbit_cycles(unsigned halfbits) const;
    std::uint32_t interrupt_id() const {
        const bool line_status = overrun_ || (!rx_.empty() && rx_.front().errors != 0);
        if ((ier_ & lpc17xx::UART_IER_RLS) && line_status) return lpc17xx::UART_IIR_ID_RLS;
        if (ier_ & lpc17xx::UART_IER_RBR) {
            if (!rx_.empty() && rx_.size() >= trigger_level()) return lpc17xx::UART_IIR_ID_RDA;
            if (cti_ && !rx_.empty()) return lpc17xx::UART_IIR_ID_CTI;
        }
        if ((ier_ & lpc17xx::UART_IER_THRE) && thre_int_) return lpc17xx::UART_IIR_ID_THRE;
        return 0;
    }
    std::uint32_t read_iir();
    std::uint32_t read_lsr();
    std::uint32_t lsr() const;
    std::uint32_t trigger_level() const { return lpc17xx::UART_FCR_TRIGGER_LEVELS[trigger_index_]; }

    void write_thr(std::uint8_t byte);
    std::uint8_t read_rbr();
    void write_fcr(std::uint32_t value);
    void write_ier(std::uint32_t value);
    void start_tx();
    void thr_emptied();
    void on_tx_done();
    void on_thre_delay();
    void on_rx_frame();
    void receive(std::uint8_t byte, double baud);
    // A received character into the FIFO, or an overrun when it is full.
    void store(std::uint8_t byte, std::uint8_t errors);
    void rx_activity();
    void update_irq() {
        const bool asserted = powered() && interrupt_id() != 0;
        if (asserted == line_) return;
        line_ = asserted;
        cpu_.set_irq_line(config_.irq, asserted);
    }
    bool divisor_usable() const;

    UartConfig config_;
    Engine& engine_;
    Cpu& cpu_;
    Syscon& syscon_;
    Pincon& pincon_;
    trace::Hub& hub_;
    SerialPeer* peer_ = nullptr;

    std::uint8_t dll_;
    std::uint8_t dlm_ = 0;
    std::uint32_t ier_ = 0;
    std::uint8_t lcr_ = 0;
    std::uint8_t scr_ = 0;
    std::uint8_t mcr_ = 0;
    std::uint32_t acr_ = 0;
    std::uint32_t icr_ = 0;
    std::uint32_t fdr_;
    std::uint8_t ter_;
    bool fifo_enabled_ = false;
    std::uint32_t trigger_index_ = 0;

    Fifo<RxEntry, lpc17xx::UART_FIFO_DEPTH> rx_;
    unsigned rx_with_errors_ = 0;
    bool overrun_ = false;
    bool cti_ = false;
    std::uint8_t rbr_last_ = 0;
    Timer cti_timer_;

    Fifo<std::uint8_t, lpc17xx::UART_FIFO_DEPTH> tx_;
    bool tsr_busy_ = false;
    std::uint8_t tsr_ = 0;
    bool thre_int_ = false;
    bool two_in_thr_ = false;
    Timer tx_timer_;
    Timer thre_timer_;

    Cycles tsr_start_ = 0;
    RingQueue<Incoming> incoming_;
    Cycles rx_line_free_at_ = 0;
    FrameLength incoming_frame_;
    Timer rx_timer_;

    bool line_ = false;
    bool tx_routed_ = false;
    bool rx_routed_ = false;
    mutable Timing timing_;
    Sampling sampling_;
};

}  // namespace sim
