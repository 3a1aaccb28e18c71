/*
 * Works out the level of each port pin and turns level changes on port G into interrupt requests.
 * An output pin shows its latch; any other shows the outside drive or, undriven, its idle level.
 * Levels are computed on demand and not stored, so code that looks for a change must take the old
 * value before it alters the state and compare afterwards. Guest writes arrive through the
 * register table's handlers, the board's changes through set_input() and release_input().
 */
#include "chip/ports.h"


namespace sim {
namespace {

// Pins per port in the order of the Port enum; at most 16, so the shift in pin_mask() stays in
// range: port A gives 0x3FF.
constexpr int kPins[Ports::kPorts] = {10, 11, 16, 8, 9, 9, 8};
constexpr uint32_t pin_mask(int port) { return (1u << kPins[port]) - 1; }
// The bits of each PCON register: one a pin on ports A and B.
constexpr uint32_t kPconMask[Ports::kPorts] = {pin_mask(Ports::A), pin_mask(Ports::B), ~0u, ~0u, ~0u, 0x3FFFFF, ~0u};
// Interrupt source of EINT0..3; EINT4..7 share one.
constexpr unsigned kEintSource[4] = {irq::EINT0, irq::EINT1, irq::EINT2, irq::EINT3};

}  // namespace

// Reset values of the configuration registers, as the chip's documentation gives them:
// ports A and B in their function (address and chip-select lines), port C in its
// second function, the others inputs.
#define PORT_REGS(p, pcon_reset)                                                                  \
    {PCON##p, "PCON" #p, Access::RW, pcon_reset, kPconMask[p], REG_FIELD(Ports, pcon[p]), nullptr, \
     [](Ports& m, uint32_t v) { m.write_pcon(p, v); }},                                           \
    {PDAT##p, "PDAT" #p, Access::RW, 0, pin_mask(p), REG_FIELD(Ports, pdat[p]),                    \
     [](Ports& m) { return m.pin_level(p); }, [](Ports& m, uint32_t v) { m.write_pdat(p, v); }}
#define PUP_REG(p)                                                                          \
    {PUP##p, "PUP" #p, Access::RW, 0, pin_mask(p), REG_FIELD(Ports, pup[p]), nullptr, \
     [](Ports& m, uint32_t v) { m.write_pup(p, v); }}

const Reg<Ports> Ports::kRegs[] = {
    PORT_REGS(A, 0x3FF),
    PORT_REGS(B, 0x7FF),
    PORT_REGS(C, 0xAAAAAAAA), PUP_REG(C),
    PORT_REGS(D, 0), PUP_REG(D),
    PORT_REGS(E, 0), PUP_REG(E),
    PORT_REGS(F, 0), PUP_REG(F),
    PORT_REGS(G, 0), PUP_REG(G),
    {SPUCR, "SPUCR", Access::RW, 0x4, 0x7, REG_FIELD(Ports, spucr)},
    {EXTINT, "EXTINT", Access::RW, 0, 0x77777777, REG_FIELD(Ports, extint), nullptr,
     [](Ports& m, uint32_t v) {
         // Stored first, since check_levels() reads the new modes; an EINT pin already at the
         // level its mode names requests at once.
         m.s.extint = v;
         m.check_levels();
     }},
    // Writing 1 clears a flag.
    {EXTINTPND, "EXTINTPND", Access::RW, 0, 0xF, REG_FIELD(Ports, extintpnd), nullptr,
     [](Ports& m, uint32_t v) { m.s.extintpnd &= ~v; }},
};
#undef PORT_REGS
#undef PUP_REG

Ports::Ports(IrqSink& irq) : RegisterDevice(kRegs), irq_(irq) { reset(); }

void Ports::reset() {
    // What the outside drives stays: resetting the chip does not lift a finger off a key.
    auto level = s.ext_level;
    auto driven = s.ext_driven;
    s = State{};
    s.ext_level = level;
    s.ext_driven = driven;
    reset_registers();
}

uint32_t Ports::output_mask(int port) const {
    if (port < 0 || port >= kPorts) return 0;
    uint32_t pcon = s.pcon[port];
    if (port == A || port == B) return ~pcon & pin_mask(port);
    if (port != F) {
        // Two bits a pin, 01 an output: the pins whose field is 01, the even bits gathered
        // into consecutive ones (a read of PDATx polled in a loop comes here every time).
        static_assert(kPconOutput == 1);
        // With fields 01, 10, 01 for pins 2, 1, 0, PCON is 0x19: the mask leaves 0x11 and the
        // folds close the gaps to 0x05, pins 2 and 0.
        uint32_t out = pcon & ~(pcon >> 1) & 0x55555555u;
        out = (out | (out >> 1)) & 0x33333333u;
        out = (out | (out >> 2)) & 0x0F0F0F0Fu;
        out = (out | (out >> 4)) & 0x00FF00FFu;
        out = (out | (out >> 8)) & 0x0000FFFFu;
        return out & pin_mask(port);
    }
    // Port F mixes two-bit and three-bit fields, so the folding above cannot serve it: F5 sits in
    // bits 12..10.
    uint32_t mask = 0;
    for (int pin = 0; pin < kPins[port]; ++pin) {
        if (pcon_field(port, pin).get(pcon) == kPconOutput) mask |= 1u << pin;
    }
    return mask;
}

uint32_t Ports::data_out(int port) const {
    if (port < 0 || port >= kPorts) return 0xFFFFFFFFu;
    uint32_t out = output_mask(port);
    // Pins that are not outputs count as 1, so a change of their latch alone notifies nobody:
    // latch 0x05 with outputs 0x0F gives 0xFFFFFFF5.
    return (s.pdat[port] & out) | ~out;
}

uint32_t Ports::idle_level(int port) const {
    if (port == A || port == B || floating_high_) return ~0u;
    return ~s.pup[port];  // a 0 bit: the pull-up is on
}

uint32_t Ports::external(int port) const {
    return (s.ext_level[port] & s.ext_driven[port]) | (idle_level(port) & ~s.ext_driven[port]);
}

void Ports::write_pup(int port, uint32_t v) {
    uint32_t before = external(port);
    s.pup[port] = v;
    if (port != G) return;
    uint32_t after = external(G);
    // Only undriven pins can differ here. With floating pins low, writing 0x10 over 0 drops an
    // undriven pin 4 from 1 to 0, a falling edge if it is EINT4.
    for (int n = 0; n < 8; ++n) eint_edge(n, (before >> n) & 1u, (after >> n) & 1u);
}

uint32_t Ports::pin_level(int port) const {
    uint32_t out = output_mask(port);
    return ((s.pdat[port] & out) | (external(port) & ~out)) & pin_mask(port);
}

void Ports::write_pdat(int port, uint32_t v) {
    uint32_t before = data_out(port);
    s.pdat[port] = v;
    notify_if_changed(port, before);
}

void Ports::write_pcon(int port, uint32_t v) {
    uint32_t before = data_out(port);
    s.pcon[port] = v;
    // A pin just made an EINT may already be at its active level, with no edge to come, so it is
    // checked here.
    if (port == G) check_levels();
    notify_if_changed(port, before);
}

void Ports::notify_if_changed(int port, uint32_t before) {
    if (data_out(port) != before && on_output_change) on_output_change();
}

bool Ports::eint_pin(int n) const { return pcon2(n).get(s.pcon[G]) == kPcongEint; }

void Ports::eint_request(int n) {
    if (n < 4) {
        irq_.request(kEintSource[n]);
    } else if (eint4567_clock_) {
        // The flag tells which of EINT4..7 asked: EINT6 sets 0x4. With the clock off, neither flag
        // nor request is kept for later.
        s.extintpnd |= 1u << (n - 4);
        irq_.request(irq::EINT4567);
    }
}

void Ports::eint_edge(int n, bool old_level, bool new_level) {
    if (!eint_pin(n) || old_level == new_level) return;
    switch (extint_mode(n).get(s.extint)) {
        case LowLevel: if (!new_level) eint_request(n); break;
        case HighLevel: if (new_level) eint_request(n); break;
        // The three-bit mode has two codes per edge type, hence the + 1; 6 and 7 fall to the
        // default.
        case FallingEdge: case FallingEdge + 1: if (!new_level) eint_request(n); break;
        case RisingEdge: case RisingEdge + 1: if (new_level) eint_request(n); break;
        default: eint_request(n); break;  // both edges
    }
}

void Ports::check_levels() {
    uint32_t level = external(G);
    for (int n = 0; n < 8; ++n) {
        if (!eint_pin(n)) continue;
        uint32_t mode = extint_mode(n).get(s.extint);
        bool high = (level >> n) & 1u;
        if ((mode == LowLevel && !high) || (mode == HighLevel && high)) eint_request(n);
    }
}

void Ports::set_input(int port, int pin, bool level) {
    if (port < 0 || port >= kPorts || pin < 0 || pin >= kPins[port]) {
        unimplemented("no pin %d on port %d", pin, port);
        return;
    }
    // Taken before the drive bit is set: a first drive compares with the idle level, so pulling a
    // pulled-up pin low is a falling edge and driving it high is none.
    bool old_level = (external(port) >> pin) & 1u;
    s.ext_driven[port] |= 1u << pin;
    if (level) s.ext_level[port] |= 1u << pin;
    else s.ext_level[port] &= ~(1u << pin);
    if (port == G) eint_edge(pin, old_level, level);
}

void Ports::release_input(int port, int pin) {
    if (port < 0 || port >= kPorts || pin < 0 || pin >= kPins[port]) return;
    bool old_level = (external(port) >> pin) & 1u;
    s.ext_driven[port] &= ~(1u << pin);
    s.ext_level[port] &= ~(1u << pin);
    // The new level is the idle one, so letting go of a low line with its pull-up on is a rising
    // edge.
    if (port == G) eint_edge(pin, old_level, (external(port) >> pin) & 1u);
}

bool Ports::steady(uint32_t offset) const { return readable(offset); }

}  // namespace sim
