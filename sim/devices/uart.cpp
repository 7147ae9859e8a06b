/*
 * Simulates a UART at the level of whole characters, with engine timers marking the end of each
 * frame. A byte written to THR queues in the transmit FIFO, moves to the shift register when that
 * is free, and reaches the peer when its frame time has passed. Incoming bytes wait in a line
 * queue until their frame ends, are then sampled at this UART's own rate and format, and land in
 * the receive FIFO with their error bits. Line timing is cached and made again when the divisors,
 * format or peripheral clock change. Changes to FIFO or interrupt state end in update_irq(), which
 * drives the CPU line when its level changes.
 */
#include "sim/devices/uart.h"

#include <algorithm>
#include <cmath>

#include "chip/register_map.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kByteMask = 0xFF;
constexpr std::uint8_t kCharErrors = UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;
constexpr unsigned kStartBits = 1;
constexpr unsigned kHalf = 2;
// The world's frames are start, 8 data bits, stop.
constexpr unsigned kWorldDataBits = 8;
// LCR's word length, stop bits, parity enable and parity kind.
constexpr std::uint8_t kFormatBits = 0x3F;
// Sample points land in the start bit (0), a data bit (1 to 8) or the stop
// bit and the idle line after it (9).
constexpr unsigned kStopOrIdle = kStartBits + kWorldDataBits;

// The XOR leaves odd true for an odd number of ones. For data 0b111, even parity gives 1, making
// four ones, and odd parity gives 0, leaving three.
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
    : RegisterBlock("UART" + std::to_string(config.port), config.base,
                    config.modem ? std::span<const chip::reg_info>(chip::UART1_REGISTERS)
                                 : std::span<const chip::reg_info>(chip::UART_REGISTERS),
                    Widths::byte_or_word, 2),
      config_(config),
      engine_(engine),
      cpu_(cpu),
      syscon_(syscon),
      pincon_(pincon),
      hub_(hub),
      dll_(static_cast<std::uint8_t>(chip::reset_of(chip::UART_REGISTERS, "DLL"))),
      fdr_(chip::reset_of(chip::UART_REGISTERS, "FDR")),
      ter_(static_cast<std::uint8_t>(chip::reset_of(chip::UART_REGISTERS, "TER"))),
      cti_timer_(engine, [this] {
          // Characters may have been read since the timer was set, so the timeout counts only if
          // something is still waiting.
          if (!rx_.empty()) cti_ = true;
          update_irq();
      }),
      tx_timer_(engine, [this] { on_tx_done(); }),
      thre_timer_(engine, [this] { on_thre_delay(); }),
      rx_timer_(engine, [this] { on_rx_frame(); }) {
    define_registers();
    // The interrupt line depends on the power bit as well, so a power change must evaluate it
    // again.
    syscon_.on_power_change([this] { update_irq(); });
    pincon_.on_change([this] { update_routes(); });
    // The callback reports later pin changes; this call picks up the routing as it stands at
    // construction.
    update_routes();
}

// ---- register access -------------------------------------------------------

void Uart::define_registers() {
    // DLL and DLM share addresses with RBR, THR and IER. The bank number says which set answers,
    // and the LCR write below switches it through DLAB.
    constexpr int kDlab0 = 0, kDlab1 = 1;
    const uart_block r = make_uart_block(config_.base);
    const board::uart_block b = board::make_uart_block(config_.base);
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & kByteMask); };
    define(r.RBR, kDlab0).read([this] { return read_rbr(); });
    define(r.THR, kDlab0).write([this, byte](std::uint32_t v) { write_thr(byte(v)); });
    define(r.IER, kDlab0).read([this] { return ier_; }).write([this](std::uint32_t v) { write_ier(v); });
    define(r.DLL, kDlab1).read([this] { return dll_; }).write([this, byte](std::uint32_t v) {
        dll_ = byte(v);
        // Marks the cached timing stale; the next call of timing() rebuilds it. A frame already on
        // its way keeps the end time it was given.
        timing_.valid = false;
    });
    define(r.DLM, kDlab1).read([this] { return dlm_; }).write([this, byte](std::uint32_t v) {
        dlm_ = byte(v);
        timing_.valid = false;
    });
    define(r.IIR).read([this] { return read_iir(); });
    define(r.FCR).write([this, byte](std::uint32_t v) { write_fcr(byte(v)); });
    define(r.LCR).read([this] { return lcr_; }).write([this, byte](std::uint32_t v) {
        lcr_ = byte(v);
        timing_.valid = false;
        select_bank(dlab() ? kDlab1 : kDlab0);
    });
    define(r.LSR).read([this] { return read_lsr(); });
    define(r.SCR).read([this] { return scr_; }).write([this, byte](std::uint32_t v) { scr_ = byte(v); });
    define(r.FDR).read([this] { return fdr_; }).write([this](std::uint32_t v) {
        fdr_ = v & (UART_FDR_DIVADDVAL_MASK | (UART_FDR_MULVAL_MASK << UART_FDR_MULVAL_SHIFT));
        timing_.valid = false;
    });
    define(r.TER).read([this] { return ter_; }).write([this, byte](std::uint32_t v) {
        ter_ = byte(v) & UART_TER_TXEN;
        // Bytes may have queued while TXEN was off, and setting it must start them. Clearing it
        // leaves the current frame running, since start_tx() tests the bit just before taking a
        // new byte.
        start_tx();
    });
    define(b.ACR).read([this] { return acr_; }).write([this](std::uint32_t v) { acr_ = v; });
    if (config_.modem) {
        define(b.MCR).read([this] { return mcr_; }).write([this, byte](std::uint32_t v) { mcr_ = byte(v); });
        define(b.MSR).read([] { return 0u; });
    } else {
        define(b.ICR).read([this] { return icr_; }).write([this](std::uint32_t v) { icr_ = v; });
    }
    power_from(syscon_.pconp_word(), config_.pconp_bit);
    check_every_row_defined();
}

std::uint32_t Uart::read_iir() {
    // The identification is taken before the THRE interrupt is cleared, so the read reports the
    // cause it acknowledges. The other causes stay until their own condition goes away.
    const std::uint32_t id = interrupt_id();
    const std::uint32_t value =
        (fifo_enabled_ ? UART_IIR_FIFO_ENABLED : 0) | (id == 0 ? UART_IIR_NO_INT : id << UART_IIR_ID_SHIFT);
    if (id == UART_IIR_ID_THRE) {
        thre_int_ = false;
        update_irq();
    }
    return value;
}

std::uint32_t Uart::read_lsr() {
    const std::uint32_t value = lsr();
    overrun_ = false;
    // Reading LSR clears the front character's errors but leaves the character queued. The count
    // drops here, and with errors now 0, read_rbr() will not subtract the same character again.
    if (!rx_.empty() && rx_.front().errors != 0) {
        rx_.front().errors = 0;
        --rx_with_errors_;
    }
    update_irq();
    return value;
}

// ---- line format and rate --------------------------------------------------

bool Uart::dlab() const { return (lcr_ & UART_LCR_DLAB) != 0; }

bool Uart::routed(std::span<const lpc17xx::pin_function> pins) const {
    // One matching pin is enough, as a signal can be offered on several pins.
    return std::any_of(pins.begin(), pins.end(), [this](const lpc17xx::pin_function& p) {
        return pincon_.function(static_cast<int>(p.port), static_cast<int>(p.pin)) == p.function;
    });
}

void Uart::update_routes() {
    tx_routed_ = routed(config_.txd);
    rx_routed_ = routed(config_.rxd);
}

unsigned Uart::word_bits() const { return UART_LCR_WLS_BASE_BITS + (lcr_ & UART_LCR_WLS_MASK); }

bool Uart::parity_enabled() const { return (lcr_ & UART_LCR_PARITY_EN) != 0; }

unsigned Uart::stop_halfbits() const {
    if (!(lcr_ & UART_LCR_STOP_2)) return kHalf;
    return word_bits() == UART_LCR_WLS_BASE_BITS ? 3 : 2 * kHalf;  // 1.5 stop bits for 5-bit words
}

// Counted in half bits so that 1.5 stop bits stay whole: 8 data bits, no parity and one stop bit
// give 2 * 9 + 2 = 20, while 5 data bits with the long stop give 2 * 6 + 3 = 15.
unsigned Uart::frame_halfbits() const {
    return kHalf * (kStartBits + word_bits() + (parity_enabled() ? 1 : 0)) + stop_halfbits();
}

Cycles Uart::halfbit_cycles(unsigned halfbits) const {
    const std::uint64_t mul = std::max<std::uint32_t>(1, (fdr_ >> UART_FDR_MULVAL_SHIFT) & UART_FDR_MULVAL_MASK);
    const std::uint64_t divadd = fdr_ & UART_FDR_DIVADDVAL_MASK;
    // The fraction 1 + divadd / mul is kept as (mul + divadd) over mul, so the sum stays in
    // integers until one rounded division. With a clock divider of 4, divisor 54, mul 1, divadd 0
    // and 20 half bits, 4 * 16 * 54 * 20 / 2 gives 34560 cycles.
    const std::uint64_t num =
        std::uint64_t{syscon_.pclk_divider(config_.pclk)} * UART_OVERSAMPLING * divisor() * (mul + divadd) * halfbits;
    const std::uint64_t den = kHalf * mul;
    return (num + den / 2) / den;
}

const Uart::Timing& Uart::retime() const {
    Timing& t = timing_;
    // Stores the clock generation with the results, so a later PCLKSEL or core clock change makes
    // timing() call this again. Baud stays 0.0 for a divisor of 0, which avoids dividing by it.
    t = {true, syscon_.clock_generation(), 0.0, halfbit_cycles(frame_halfbits()),
         halfbit_cycles(frame_halfbits() - stop_halfbits())};
    if (divisor() != 0) {
        const double mul = std::max<std::uint32_t>(1, (fdr_ >> UART_FDR_MULVAL_SHIFT) & UART_FDR_MULVAL_MASK);
        const double divadd = fdr_ & UART_FDR_DIVADDVAL_MASK;
        t.baud = syscon_.pclk_hz(config_.pclk) / (UART_OVERSAMPLING * divisor() * (1.0 + divadd / mul));
    }
    return t;
}

bool Uart::divisor_usable() const { return divisor() != 0; }

// ---- status and interrupts -------------------------------------------------

std::uint32_t Uart::lsr() const {
    std::uint32_t v = 0;
    // The error bits shown belong to the oldest character; RXFE below covers errors anywhere in
    // the FIFO.
    if (!rx_.empty()) v |= UART_LSR_RDR | rx_.front().errors;
    if (overrun_) v |= UART_LSR_OE;
    if (tx_.empty()) v |= UART_LSR_THRE;
    if (tx_.empty() && !tsr_busy_) v |= UART_LSR_TEMT;
    if (rx_with_errors_ != 0) v |= UART_LSR_RXFE;
    return v;
}

void Uart::write_ier(std::uint32_t value) {
    // The old enable bit is kept to detect the switch from off to on. Writing IER again with THRE
    // already enabled must not raise the interrupt anew.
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
        rx_with_errors_ = 0;
        cti_ = false;
        cti_timer_.cancel();
    }
    // The shift register is left alone, so a character already being sent finishes. An empty FIFO
    // is skipped because nothing becomes empty then.
    if ((value & UART_FCR_TX_RESET) && !tx_.empty()) {
        tx_.clear();
        thr_emptied();
    }
    update_irq();
}

// ---- transmitter -----------------------------------------------------------

void Uart::write_thr(std::uint8_t byte) {
    hub_.emit<trace::UartByte>(config_.port, true, byte);
    // The old THRE state is dropped before start_tx(), which may empty THR at once and begin a new
    // delay. In the other order, that new delay would be cancelled.
    thre_int_ = false;
    thre_timer_.cancel();
    if (!tx_.full()) tx_.push_back(byte);
    if (tx_.size() >= 2) two_in_thr_ = true;
    start_tx();
    update_irq();
}

void Uart::start_tx() {
    // Called wherever a block may have lifted; it does nothing while a frame is running, the queue
    // is empty, TXEN is off or the divisor is 0.
    if (tsr_busy_ || tx_.empty() || !(ter_ & UART_TER_TXEN) || !divisor_usable()) return;
    tsr_ = tx_.front();
    tx_.pop_front();
    tsr_busy_ = true;
    tsr_start_ = engine_.now();
    tx_timer_.after(char_cycles());
    // With the transmitter idle, a single written byte passes straight through to the shift
    // register, so THR empties within the same write.
    if (tx_.empty()) thr_emptied();
}

void Uart::thr_emptied() {
    // The chip holds the THRE interrupt back for one character less the stop
    // bit, unless THR held two characters since the last time it emptied.
    if (two_in_thr_) {
        thre_int_ = true;
    } else {
        thre_timer_.after(timing().thre_delay);
    }
    two_in_thr_ = false;
    update_irq();
}

void Uart::on_thre_delay() {
    if (tx_.empty()) thre_int_ = true;
    update_irq();
}

void Uart::on_tx_done() {
    // Masks to the word length, so 0xC1 goes out as 0x41 with 7-bit words. The byte is copied
    // because start_tx() below can load the next one into tsr_.
    const auto byte = static_cast<std::uint8_t>(tsr_ & ((1u << word_bits()) - 1));
    tsr_busy_ = false;
    const bool on_pin = powered() && tx_routed();
    if (on_pin && hub_.wants<trace::UartFrame>())
        hub_.emit<trace::UartFrame>(config_.port, true, byte, engine_.to_ns(tsr_start_));
    const bool deliver = peer_ != nullptr && on_pin;
    // The next frame starts before the peer hears of this one, so a reply from the peer finds the
    // transmitter and interrupt state already settled.
    start_tx();
    update_irq();
    if (deliver) peer_->receive_from_chip(byte, baud());
}

// ---- receiver --------------------------------------------------------------

void Uart::send_to_chip(std::uint8_t byte, double baud_rate) {
    // Frames follow one another without overlapping. If the line is busy until cycle 500, a
    // 100-cycle frame sent at 300 ends at 600. The queue is therefore in order of end time, and
    // one timer for its front is enough.
    const Cycles start = std::max(engine_.now(), rx_line_free_at_);
    const Cycles end = start + incoming_frame_(engine_, baud_rate);
    rx_line_free_at_ = end;
    incoming_.push_back({byte, baud_rate, end});
    if (!rx_timer_.armed()) rx_timer_.at(end);
}

bool Uart::send_frame_to_chip(std::uint8_t byte, double baud_rate, SerialSender& sender, std::uint64_t ticket) {
    // Free now, the line's next event is this frame's end: the sender's own
    // timer would follow it at once.
    const bool tell = incoming_.empty() && rx_line_free_at_ <= engine_.now();
    send_to_chip(byte, baud_rate);
    if (tell) {
        incoming_.back().sender = &sender;
        incoming_.back().ticket = ticket;
    }
    // True means frame_sent() will be called with the ticket when the frame ends; false means the
    // byte was queued without a callback and the sender must keep its own time.
    return tell;
}

void Uart::on_rx_frame() {
    const Incoming in = incoming_.front();
    incoming_.pop_front();
    if (hub_.wants<trace::UartFrame>()) {
        const Cycles length = incoming_frame_(engine_, in.baud);
        hub_.emit<trace::UartFrame>(config_.port, false, in.byte, engine_.to_ns(in.end > length ? in.end - length : 0));
    }
    // Armed for the next queued frame before any callback runs. Otherwise a sender that queues
    // another byte from frame_sent() would find the timer idle and set it to the end of its new
    // frame, past those already waiting.
    if (!incoming_.empty()) rx_timer_.at(incoming_.front().end);
    receive(in.byte, in.baud);
    if (in.sender != nullptr) in.sender->frame_sent(in.ticket);
}

// The sample points depend only on the two rates and the frame format: they
// are worked out once for each, and each frame is then sampled at them.
const Uart::Sampling& Uart::sampling(double sender_baud) {
    Sampling& p = sampling_;
    const double own = baud();
    const std::uint8_t format = lcr_ & kFormatBits;
    if (p.sender_baud == sender_baud && p.own_baud == own && p.format == format) return p;
    p.sender_baud = sender_baud;
    p.own_baud = own;
    p.format = format;
    // In the middle of each of this UART's bit times.
    const double ratio = sender_baud / own;
    bool as_sent = word_bits() == kWorldDataBits && !parity_enabled();
    for (unsigned bit = 0; bit < std::size(p.bit_at); ++bit) {
        // Point bit lies bit + 0.5 of this UART's bits into the frame; the ratio converts that to
        // sender bits. At a ratio of 1.1, point 5 falls at 6.05 and reads sender bit 6, so the
        // data is shifted from there on.
        const double k = std::floor((bit + 0.5) * ratio);
        p.bit_at[bit] = static_cast<std::uint8_t>(std::min<double>(k, kStopOrIdle));
        // Point 10 is left out because it is clamped to 9, and the 8-bit format without parity
        // ends at point 9.
        if (bit <= kStopOrIdle && p.bit_at[bit] != bit) as_sent = false;
    }
    p.rate_error = std::abs(ratio - 1.0) > kRateTolerance;
    p.as_sent = as_sent && !p.rate_error;
    return p;
}

void Uart::receive(std::uint8_t byte, double sender_baud) {
    // The divisor test also protects sampling(), which divides by this UART's own baud rate.
    if (!powered() || !rx_routed_ || !divisor_usable()) return;
    // The sender's frame is start, 8 data, stop, then the idle line.
    const Sampling& plan = sampling(sender_baud);
    if (plan.as_sent) {
        store(byte, 0);
        return;
    }
    auto level = [&](unsigned bit) {
        // Sender bit 0 is the low start bit, 1 to 8 are the data from the lowest bit up, and 9 is
        // the high stop or idle level.
        const unsigned k = plan.bit_at[bit];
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
        // A 7-bit word with parity reads the sender's eighth data bit as its parity bit. At equal
        // rates 0xC1 gives data 0x41 and parity 1; even parity expects 0, so PE is set.
        const bool p = level(next++);
        all_zero = all_zero && !p;
        if (p != parity_bit(data, bits, (lcr_ >> UART_LCR_PARITY_SHIFT) & UART_LCR_PARITY_MASK)) errors |= UART_LSR_PE;
    }
    const bool stop = level(next);
    // Too large a rate difference counts as a framing error even if the stop sample happens to
    // read high.
    if (!stop || plan.rate_error) errors |= UART_LSR_FE;
    if (all_zero && !stop) errors |= UART_LSR_BI;

    store(static_cast<std::uint8_t>(data), errors);
}

void Uart::store(std::uint8_t byte, std::uint8_t errors) {
    if (rx_.full()) {
        // The new character is dropped and the queued ones are kept. The overrun flag stands until
        // LSR is read.
        overrun_ = true;
    } else {
        const auto kept = static_cast<std::uint8_t>(errors & kCharErrors);
        rx_.push_back({byte, kept});
        if (kept != 0) ++rx_with_errors_;
        hub_.emit<trace::UartByte>(config_.port, false, byte);
    }
    rx_activity();
    update_irq();
}

std::uint8_t Uart::read_rbr() {
    // Reading an empty FIFO returns the last character again.
    if (!rx_.empty()) {
        rbr_last_ = rx_.front().byte;
        if (rx_.front().errors != 0) --rx_with_errors_;
        rx_.pop_front();
    }
    rx_activity();
    update_irq();
    return rbr_last_;
}

// Restarts the character timeout after an arrival or a read, so it fires once four character times
// pass with data waiting and neither happening. At 34560 cycles a character that is 138240 cycles.
void Uart::rx_activity() {
    cti_ = false;
    if (rx_.empty()) {
        cti_timer_.cancel();
    } else {
        cti_timer_.after(kCtiCharacters * char_cycles());
    }
}

}  // namespace sim
