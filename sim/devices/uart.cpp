#include "sim/devices/uart.h"

#include <algorithm>
#include <cmath>

#include "chip/lpc17xx_uart.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kByteMask = 0xFF;
constexpr std::uint8_t kCharErrors = UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;
constexpr unsigned kStartBits = 1;
constexpr unsigned kHalf = 2;
// The world's frames are start, 8 data bits, stop.
constexpr unsigned kWorldDataBits = 8;

bool parity_bit(std::uint32_t data, unsigned bits, std::uint32_t mode) {
    bool odd = false;
    for (unsigned i = 0; i < bits; ++i) odd ^= (data >> i) & 1;
    switch (mode) {
        case UART_LCR_PARITY_ODD: return !odd;
        case UART_LCR_PARITY_EVEN: return odd;
        case UART_LCR_PARITY_ONE: return true;
        default: return false;
    }
}
}  // namespace

Uart::Uart(UartConfig config, Engine& engine, Cpu& cpu, Syscon& syscon, Pincon& pincon, trace::Hub& hub)
    : config_(config),
      engine_(engine),
      cpu_(cpu),
      syscon_(syscon),
      pincon_(pincon),
      hub_(hub),
      fdr_(UART_FDR_RESET),
      ter_(UART_TER_TXEN),
      cti_timer_(engine, [this] {
          if (!rx_.empty()) cti_ = true;
          update_irq();
      }),
      tx_timer_(engine, [this] { on_tx_done(); }),
      thre_timer_(engine, [this] { on_thre_delay(); }),
      rx_timer_(engine, [this] { on_rx_frame(); }) {
    syscon_.on_power_change([this] { update_irq(); });
}

std::string Uart::register_name(std::uint32_t offset) const {
    switch (offset) {
        case UART_RBR_THR_DLL: return dlab() ? "DLL" : "RBR/THR";
        case UART_DLM_IER: return dlab() ? "DLM" : "IER";
        case UART_IIR_FCR: return "IIR/FCR";
        case UART_LCR: return "LCR";
        case UART_MCR: return config_.modem ? "MCR" : "";
        case UART_LSR: return "LSR";
        case UART_MSR: return config_.modem ? "MSR" : "";
        case UART_SCR: return "SCR";
        case UART_ACR: return "ACR";
        case UART_ICR: return config_.modem ? "" : "ICR";
        case UART_FDR: return "FDR";
        case UART_TER: return "TER";
        default: return {};
    }
}

bool Uart::has_register(std::uint32_t offset) const {
    switch (offset) {
        case UART_RBR_THR_DLL:
        case UART_DLM_IER:
        case UART_IIR_FCR:
        case UART_LCR:
        case UART_LSR:
        case UART_SCR:
        case UART_ACR:
        case UART_FDR:
        case UART_TER: return true;
        case UART_MCR:
        case UART_MSR: return config_.modem;
        case UART_ICR: return !config_.modem;
        default: return false;
    }
}

// ---- register access -------------------------------------------------------

AccessStatus Uart::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (!has_register(offset)) return AccessStatus::unmapped;
    if (width != 1 && width != 4) return AccessStatus::bad_width;
    if (!powered()) {
        value = 0;
        return AccessStatus::ok;
    }
    switch (offset) {
        case UART_RBR_THR_DLL: value = dlab() ? dll_ : read_rbr(); break;
        case UART_DLM_IER: value = dlab() ? dlm_ : ier_; break;
        case UART_IIR_FCR: {
            const std::uint32_t id = interrupt_id();
            value = (fifo_enabled_ ? UART_IIR_FIFO_ENABLED : 0) |
                    (id == 0 ? UART_IIR_NO_INT : id << UART_IIR_ID_SHIFT);
            if (id == UART_IIR_ID_THRE) {
                thre_int_ = false;
                update_irq();
            }
            break;
        }
        case UART_LCR: value = lcr_; break;
        case UART_MCR: value = mcr_; break;
        case UART_LSR:
            value = lsr();
            overrun_ = false;
            if (!rx_.empty()) rx_.front().errors = 0;
            update_irq();
            break;
        case UART_MSR: value = 0; break;
        case UART_SCR: value = scr_; break;
        case UART_ACR: value = acr_; break;
        case UART_ICR: value = icr_; break;
        case UART_FDR: value = fdr_; break;
        case UART_TER: value = ter_; break;
        default: return AccessStatus::unmapped;
    }
    if (width == 1) value &= kByteMask;
    return AccessStatus::ok;
}

AccessStatus Uart::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (!has_register(offset)) return AccessStatus::unmapped;
    if (width != 1 && width != 4) return AccessStatus::bad_width;
    if (offset == UART_LSR || offset == UART_MSR) return AccessStatus::read_only;
    if (!powered()) return AccessStatus::ok;
    const auto byte = static_cast<std::uint8_t>(value & kByteMask);
    switch (offset) {
        case UART_RBR_THR_DLL:
            if (dlab()) {
                dll_ = byte;
            } else {
                write_thr(byte);
            }
            break;
        case UART_DLM_IER:
            if (dlab()) {
                dlm_ = byte;
            } else {
                write_ier(value);
            }
            break;
        case UART_IIR_FCR: write_fcr(byte); break;
        case UART_LCR: lcr_ = byte; break;
        case UART_MCR: mcr_ = byte; break;
        case UART_SCR: scr_ = byte; break;
        case UART_ACR: acr_ = value; break;
        case UART_ICR: icr_ = value; break;
        case UART_FDR: fdr_ = value & (UART_FDR_DIVADDVAL_MASK | (UART_FDR_MULVAL_MASK << UART_FDR_MULVAL_SHIFT)); break;
        case UART_TER:
            ter_ = byte & UART_TER_TXEN;
            start_tx();
            break;
        default: return AccessStatus::unmapped;
    }
    return AccessStatus::ok;
}

// ---- line format and rate --------------------------------------------------

bool Uart::dlab() const { return (lcr_ & UART_LCR_DLAB) != 0; }

bool Uart::routed(std::span<const lpc17xx::pin_function> pins) const {
    return std::any_of(pins.begin(), pins.end(), [this](const lpc17xx::pin_function& p) {
        return pincon_.function(static_cast<int>(p.port), static_cast<int>(p.pin)) == p.function;
    });
}

unsigned Uart::word_bits() const { return UART_LCR_WLS_BASE_BITS + (lcr_ & UART_LCR_WLS_MASK); }

bool Uart::parity_enabled() const { return (lcr_ & UART_LCR_PARITY_EN) != 0; }

unsigned Uart::stop_halfbits() const {
    if (!(lcr_ & UART_LCR_STOP_2)) return kHalf;
    return word_bits() == UART_LCR_WLS_BASE_BITS ? 3 : 2 * kHalf;  // 1.5 stop bits for 5-bit words
}

unsigned Uart::frame_halfbits() const {
    return kHalf * (kStartBits + word_bits() + (parity_enabled() ? 1 : 0)) + stop_halfbits();
}

Cycles Uart::halfbit_cycles(unsigned halfbits) const {
    const std::uint64_t mul = std::max<std::uint32_t>(1, (fdr_ >> UART_FDR_MULVAL_SHIFT) & UART_FDR_MULVAL_MASK);
    const std::uint64_t divadd = fdr_ & UART_FDR_DIVADDVAL_MASK;
    const std::uint64_t num =
        std::uint64_t{syscon_.pclk_divider(config_.pclk)} * UART_OVERSAMPLING * divisor() * (mul + divadd) * halfbits;
    const std::uint64_t den = kHalf * mul;
    return (num + den / 2) / den;
}

double Uart::baud() const {
    if (divisor() == 0) return 0.0;
    const double mul = std::max<std::uint32_t>(1, (fdr_ >> UART_FDR_MULVAL_SHIFT) & UART_FDR_MULVAL_MASK);
    const double divadd = fdr_ & UART_FDR_DIVADDVAL_MASK;
    return syscon_.pclk_hz(config_.pclk) / (UART_OVERSAMPLING * divisor() * (1.0 + divadd / mul));
}

bool Uart::divisor_usable() const { return divisor() != 0; }

std::uint32_t Uart::trigger_level() const { return UART_FCR_TRIGGER_LEVELS[trigger_index_]; }

// ---- status and interrupts -------------------------------------------------

std::uint32_t Uart::lsr() const {
    std::uint32_t v = 0;
    if (!rx_.empty()) v |= UART_LSR_RDR | rx_.front().errors;
    if (overrun_) v |= UART_LSR_OE;
    if (tx_.empty()) v |= UART_LSR_THRE;
    if (tx_.empty() && !tsr_busy_) v |= UART_LSR_TEMT;
    if (std::any_of(rx_.begin(), rx_.end(), [](const RxEntry& e) { return e.errors != 0; })) v |= UART_LSR_RXFE;
    return v;
}

std::uint32_t Uart::interrupt_id() const {
    const bool line_status = overrun_ || (!rx_.empty() && rx_.front().errors != 0);
    if ((ier_ & UART_IER_RLS) && line_status) return UART_IIR_ID_RLS;
    if (ier_ & UART_IER_RBR) {
        if (!rx_.empty() && rx_.size() >= trigger_level()) return UART_IIR_ID_RDA;
        if (cti_ && !rx_.empty()) return UART_IIR_ID_CTI;
    }
    if ((ier_ & UART_IER_THRE) && thre_int_) return UART_IIR_ID_THRE;
    return 0;
}

void Uart::update_irq() {
    const bool asserted = powered() && interrupt_id() != 0;
    if (asserted == line_) return;
    line_ = asserted;
    cpu_.set_irq_line(config_.irq, asserted);
}

void Uart::write_ier(std::uint32_t value) {
    const bool thre_was_on = (ier_ & UART_IER_THRE) != 0;
    ier_ = value & UART_IER_MASK;
    // Enabling the THRE interrupt while THR is empty counts as THR becoming empty.
    if (!thre_was_on && (ier_ & UART_IER_THRE) && tx_.empty() && !thre_int_ && !thre_timer_.armed()) thr_emptied();
    update_irq();
}

void Uart::write_fcr(std::uint32_t value) {
    const bool enable = (value & UART_FCR_FIFO_EN) != 0;
    // Switching the FIFOs on or off clears them both.
    if (enable != fifo_enabled_) value |= UART_FCR_RX_RESET | UART_FCR_TX_RESET;
    fifo_enabled_ = enable;
    trigger_index_ = (value >> UART_FCR_TRIGGER_SHIFT) & UART_FCR_TRIGGER_MASK;
    if (value & UART_FCR_RX_RESET) {
        rx_.clear();
        cti_ = false;
        cti_timer_.cancel();
    }
    if ((value & UART_FCR_TX_RESET) && !tx_.empty()) {
        tx_.clear();
        thr_emptied();
    }
    update_irq();
}

// ---- transmitter -----------------------------------------------------------

void Uart::write_thr(std::uint8_t byte) {
    hub_.emit<trace::UartByte>(config_.port, true, byte);
    thre_int_ = false;
    thre_timer_.cancel();
    if (tx_.size() < UART_FIFO_DEPTH) tx_.push_back(byte);
    if (tx_.size() >= 2) two_in_thr_ = true;
    start_tx();
    update_irq();
}

void Uart::start_tx() {
    if (tsr_busy_ || tx_.empty() || !(ter_ & UART_TER_TXEN) || !divisor_usable()) return;
    tsr_ = tx_.front();
    tx_.pop_front();
    tsr_busy_ = true;
    tsr_start_ = engine_.now();
    tx_timer_.after(char_cycles());
    if (tx_.empty()) thr_emptied();
}

void Uart::thr_emptied() {
    // The chip holds the THRE interrupt back for one character less the stop
    // bit, unless THR held two characters since the last time it emptied.
    if (two_in_thr_) {
        thre_int_ = true;
    } else {
        thre_timer_.after(halfbit_cycles(frame_halfbits() - stop_halfbits()));
    }
    two_in_thr_ = false;
    update_irq();
}

void Uart::on_thre_delay() {
    if (tx_.empty()) thre_int_ = true;
    update_irq();
}

void Uart::on_tx_done() {
    const auto byte = static_cast<std::uint8_t>(tsr_ & ((1u << word_bits()) - 1));
    tsr_busy_ = false;
    const bool on_pin = powered() && tx_routed();
    if (on_pin && hub_.wants<trace::UartFrame>())
        hub_.emit<trace::UartFrame>(config_.port, true, byte, engine_.to_ns(tsr_start_));
    const bool deliver = peer_ != nullptr && on_pin;
    start_tx();
    update_irq();
    if (deliver) peer_->receive_from_chip(byte, baud());
}

// ---- receiver --------------------------------------------------------------

void Uart::send_to_chip(std::uint8_t byte, double baud_rate) {
    const Cycles start = std::max(engine_.now(), rx_line_free_at_);
    const Cycles end = start + SerialLine::frame_cycles(engine_, baud_rate);
    rx_line_free_at_ = end;
    incoming_.push_back({byte, baud_rate, end});
    if (!rx_timer_.armed()) rx_timer_.at(end);
}

void Uart::on_rx_frame() {
    const Incoming in = incoming_.front();
    incoming_.pop_front();
    if (hub_.wants<trace::UartFrame>()) {
        const Cycles length = SerialLine::frame_cycles(engine_, in.baud);
        hub_.emit<trace::UartFrame>(config_.port, false, in.byte, engine_.to_ns(in.end > length ? in.end - length : 0));
    }
    if (!incoming_.empty()) rx_timer_.at(incoming_.front().end);
    receive(in.byte, in.baud);
}

void Uart::receive(std::uint8_t byte, double sender_baud) {
    if (!powered() || !rx_routed() || !divisor_usable()) return;
    // Sample the sender's frame (start, 8 data, stop, then idle) in the
    // middle of each of this UART's bit times.
    const double own = baud();
    const double ratio = sender_baud / own;
    // Within the tolerance every one of the ten bits is sampled inside its own
    // bit time: an 8-bit frame without parity arrives as it was sent.
    if (std::abs(ratio - 1.0) <= kRateTolerance && word_bits() == kWorldDataBits && !parity_enabled()) {
        store(byte, 0);
        return;
    }
    auto level = [&](unsigned bit) {
        const auto k = static_cast<unsigned>(std::floor((bit + 0.5) * ratio));
        if (k == 0) return false;
        if (k <= kWorldDataBits) return ((byte >> (k - 1)) & 1) != 0;
        return true;
    };
    const unsigned bits = word_bits();
    std::uint32_t data = 0;
    for (unsigned i = 0; i < bits; ++i) data |= (level(kStartBits + i) ? 1u : 0u) << i;
    unsigned next = kStartBits + bits;
    std::uint8_t errors = 0;
    bool all_zero = data == 0;
    if (parity_enabled()) {
        const bool p = level(next++);
        all_zero = all_zero && !p;
        if (p != parity_bit(data, bits, (lcr_ >> UART_LCR_PARITY_SHIFT) & UART_LCR_PARITY_MASK)) errors |= UART_LSR_PE;
    }
    const bool stop = level(next);
    if (!stop || std::abs(ratio - 1.0) > kRateTolerance) errors |= UART_LSR_FE;
    if (all_zero && !stop) errors |= UART_LSR_BI;

    store(static_cast<std::uint8_t>(data), errors);
}

void Uart::store(std::uint8_t byte, std::uint8_t errors) {
    if (rx_.size() >= UART_FIFO_DEPTH) {
        overrun_ = true;
    } else {
        rx_.push_back({byte, static_cast<std::uint8_t>(errors & kCharErrors)});
        hub_.emit<trace::UartByte>(config_.port, false, byte);
    }
    rx_activity();
    update_irq();
}

std::uint8_t Uart::read_rbr() {
    if (!rx_.empty()) {
        rbr_last_ = rx_.front().byte;
        rx_.pop_front();
    }
    rx_activity();
    update_irq();
    return rbr_last_;
}

void Uart::rx_activity() {
    cti_ = false;
    if (rx_.empty()) {
        cti_timer_.cancel();
    } else {
        cti_timer_.after(kCtiCharacters * char_cycles());
    }
}

}  // namespace sim
