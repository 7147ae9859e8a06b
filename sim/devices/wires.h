// What the world outside the chip sees of its pins: the serial lines of the
// UARTs, the GPIO pins and the analog inputs. Device models implement the
// chip side; world models (module, sensor, console) attach to them.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/engine/engine.h"

namespace sim {

// The world's end of one UART's TXD/RXD pair.
class SerialPeer {
public:
    virtual ~SerialPeer() = default;
    // A character the chip sent has completed on TXD (end of its stop bit),
    // framed at the chip's actual line rate.
    virtual void receive_from_chip(std::uint8_t byte, double baud) = 0;
};

// A world model that sends toward the chip and wants to know when its
// character has left it.
class SerialSender {
public:
    virtual ~SerialSender() = default;
    virtual void frame_sent(std::uint64_t ticket) = 0;
};

// The chip's end, implemented by the UART model.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    virtual void attach(SerialPeer* peer) = 0;
    // The world starts a character toward the chip now at the given rate; the
    // UART receives it at the end of its frame, garbled with a framing error
    // if its own rate differs by more than the tolerance, lost if its pins
    // are not routed to it or it is unpowered.
    virtual void send_to_chip(std::uint8_t byte, double baud) = 0;
    // The same, and the sender's frame_sent(ticket) is called at the end of
    // the frame, in the event in which the chip takes the character: one
    // event instead of two. False when the line cannot do so (the sender then
    // keeps the time itself); the line can when it is free now, so that the
    // two events would have come one right after the other.
    virtual bool send_frame_to_chip(std::uint8_t byte, double baud, SerialSender& sender, std::uint64_t ticket) {
        (void)sender, (void)ticket;
        send_to_chip(byte, baud);
        return false;
    }
    // Duration of one character (start, 8 data, stop bits) at a rate.
    static Cycles frame_cycles(const Engine& engine, double baud) {
        // Never negative, so adding a half and truncating rounds to nearest.
        return engine.cycles_for_ns(static_cast<std::uint64_t>(10.0e9 / baud + 0.5));  // NOLINT(bugprone-incorrect-roundings)
    }
};

// frame_cycles() for the last rate and core clock asked: a line's rate
// seldom changes, and a frame's length is asked for every character.
class FrameLength {
public:
    Cycles operator()(const Engine& engine, double baud) {
        if (baud != baud_ || engine.core_clock_hz() != hz_) {
            baud_ = baud;
            hz_ = engine.core_clock_hz();
            cycles_ = SerialLine::frame_cycles(engine, baud);
        }
        return cycles_;
    }

private:
    double baud_ = 0;
    std::uint32_t hz_ = 0;
    Cycles cycles_ = 0;
};

// An analog source for an ADC input: volts at a virtual time.
using AnalogSource = std::function<double(Cycles now)>;

}  // namespace sim
