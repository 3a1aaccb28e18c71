// The I/O ports A..G of the S3C44B0X (0x01D20000) with the external interrupts.
//
// Pin configuration per port: A (10 pins) and B (11 pins) one PCON bit per pin, 0 output
// and 1 function; C (16), D (8), E (9) and G (8) two bits per pin, 00 input, 01 output,
// 10/11 functions; F (9) two bits per pin for F0..F4 and three bits for F5..F8 (000 input,
// 001 output). A PDAT write sets the output latches; a PDAT read gives the latch for
// output pins and the level on the pin for every other pin.
//
// Pull-ups: ports C..G have one on every pin, on while its PUPx bit is 0 (the reset value),
// off while it is 1; ports A and B have none (they have no input mode). A pin nothing
// drives from outside reads 1 with its pull-up on. With it off the pin floats, a level the
// chip's documentation does not give, so it is a variant (--chip float=...):
//   low   (default) an undriven pin without its pull-up reads 0: a driver that turned off
//         the pull-up an idle line needs sees that line active (pressed, requesting);
//   high  it reads 1, as if an outside resistor held it up.
// Switching a pull-up changes the level of an undriven input, and so may raise an EINT
// edge, like an outside change. SPUCR (the data bus pull-ups, and whether pins float in
// STOP) is stored only: on this board every external read is driven by SDRAM or a latch.
// The board's parts pull their lines low while active and otherwise let go of them
// (release_input), so the idle levels of the key and touch lines are the pull-ups'.
//
// External interrupts: port G pin n is EINTn when its PCONG field is 0b11. EXTINT holds a
// 4-bit field per EINT (3 bits used): 0 low level, 1 high level, 2/3 falling edge,
// 4/5 rising edge, 6/7 both edges. EINT0..3 request their own sources; EINT4..7 set their
// flag in EXTINTPND (write 1 to clear) and request the shared EINT4567 source. A level
// mode requests when the pin enters the active level and when the configuration is
// written while the level is active; the chip's continuous request while the level holds
// is not repeated after the interrupt is cleared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "chip/irq.h"
#include "core/device.h"

namespace sim {

class Ports : public RegisterDevice<Ports> {
public:
    static constexpr uint32_t kBase = 0x01D20000;
    static constexpr uint32_t kSize = 0x58;
    static constexpr int kPorts = 7;
    enum Port { A, B, C, D, E, F, G };

    // Register offsets from kBase.
    static constexpr uint32_t PCONA = 0x00, PDATA = 0x04, PCONB = 0x08, PDATB = 0x0C, PCONC = 0x10, PDATC = 0x14,
                              PUPC = 0x18, PCOND = 0x1C, PDATD = 0x20, PUPD = 0x24, PCONE = 0x28, PDATE = 0x2C,
                              PUPE = 0x30, PCONF = 0x34, PDATF = 0x38, PUPF = 0x3C, PCONG = 0x40, PDATG = 0x44,
                              PUPG = 0x48, SPUCR = 0x4C, EXTINT = 0x50, EXTINTPND = 0x54;
    // The configuration field of a pin on ports C..G (F5..F8 have three bits, pcon_field()).
    static constexpr BitField pcon2(int pin) { return {2u * pin, 2}; }
    static constexpr BitField pcon_field(int port, int pin) {
        return port == F && pin >= 5 ? BitField{10u + 3u * (pin - 5), 3} : pcon2(pin);
    }
    static constexpr uint32_t kPconOutput = 1;  // the field value of an output pin (ports C..G)
    static constexpr uint32_t kPcongEint = 3;   // port G pin n is EINTn
    // EXTINT: the mode field of EINTn.
    static constexpr BitField extint_mode(int n) { return {4u * n, 3}; }
    enum EintMode : uint32_t { LowLevel = 0, HighLevel = 1, FallingEdge = 2, RisingEdge = 4, BothEdges = 6 };

    explicit Ports(IrqSink& irq);

    const char* name() const override { return "ports"; }
    void reset() override;
    // Every register: the pins read what the board's parts drive, which changes by events.
    bool steady(uint32_t offset) const override;

    // CLKCON's GPIO enable: without it EINT4..7 request nothing.
    void set_eint4567_clock(bool on) { eint4567_clock_ = on; }

    // The chip's open point: what a floating pin (no outside drive, pull-up off) reads.
    void set_floating_high(bool high) { floating_high_ = high; }

    // The level each pin of port 0..6 (A..G) is driven to: the latch for pins configured
    // as outputs, 1 for every other pin.
    uint32_t data_out(int port) const;
    // Pins configured as outputs (a set bit per output pin).
    uint32_t output_mask(int port) const;
    // An external level on a pin (edges on EINT pins raise their interrupts).
    void set_input(int port, int pin, bool level);
    // Nothing drives the pin from outside any more: it reads its idle level (1 with its
    // pull-up on).
    void release_input(int port, int pin);
    // Called after a write that changed what data_out() gives for some port.
    std::function<void()> on_output_change;

    struct State {
        std::array<uint32_t, kPorts> pcon{};
        std::array<uint32_t, kPorts> pdat{};  // output latches
        std::array<uint32_t, kPorts> pup{};
        std::array<uint32_t, kPorts> ext_level{};   // level of driven pins
        std::array<uint32_t, kPorts> ext_driven{};  // pins driven from outside
        uint32_t spucr = 0;
        uint32_t extint = 0;
        uint32_t extintpnd = 0;
    };
    const State& state() const { return s; }

private:
    static const Reg<Ports> kRegs[];
    uint32_t pin_level(int port) const;  // what PDAT reads
    uint32_t external(int port) const;   // the outside level on every pin
    bool eint_pin(int n) const;
    void eint_edge(int n, bool old_level, bool new_level);
    void eint_request(int n);
    void check_levels();
    void write_pdat(int port, uint32_t v);
    void write_pcon(int port, uint32_t v);
    void write_pup(int port, uint32_t v);
    uint32_t idle_level(int port) const;  // what undriven pins read
    void notify_if_changed(int port, uint32_t before);

    State s;
    IrqSink& irq_;
    bool floating_high_ = false;
    bool eint4567_clock_ = true;
};

}  // namespace sim
