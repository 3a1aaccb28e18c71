#include "chip/ports.h"

#include "core/log.h"

namespace sim {
namespace {

enum Port { A, B, C, D, E, F, G };
constexpr int kPins[Ports::kPorts] = {10, 11, 16, 8, 9, 9, 8};
constexpr uint32_t pin_mask(int port) { return (1u << kPins[port]) - 1; }
// Interrupt source of EINT0..3 (EINT0 is bit 25, EINT3 bit 22); EINT4..7 share bit 21.
constexpr unsigned kEintBit[4] = {25, 24, 23, 22};
constexpr unsigned kEint4567Bit = 21;

// Reset values of the configuration registers, as the chip's documentation gives them:
// ports A and B in their function (address and chip-select lines), port C in its
// second function, the others inputs.
constexpr uint32_t kPconReset[Ports::kPorts] = {0x3FF, 0x7FF, 0xAAAAAAAA, 0, 0, 0, 0};

}  // namespace

#define PORT_REGS(p, name, off)                                                                        \
    {off, "PCON" name, Access::RW, kPconReset[p], [](Ports& m) { return m.s.pcon[p]; },                \
     [](Ports& m, uint32_t v) { m.write_pcon(p, v); }},                                                \
    {off + 4, "PDAT" name, Access::RW, 0, [](Ports& m) { return m.pin_level(p); },                      \
     [](Ports& m, uint32_t v) { m.write_pdat(p, v); }}
#define PUP_REG(p, name, off) \
    {off, "PUP" name, Access::RW, 0, [](Ports& m) { return m.s.pup[p]; }, [](Ports& m, uint32_t v) { m.s.pup[p] = v & pin_mask(p); }}

const RegDesc<Ports> Ports::kRegs[] = {
    PORT_REGS(A, "A", 0x00),
    PORT_REGS(B, "B", 0x08),
    PORT_REGS(C, "C", 0x10), PUP_REG(C, "C", 0x18),
    PORT_REGS(D, "D", 0x1C), PUP_REG(D, "D", 0x24),
    PORT_REGS(E, "E", 0x28), PUP_REG(E, "E", 0x30),
    PORT_REGS(F, "F", 0x34), PUP_REG(F, "F", 0x3C),
    PORT_REGS(G, "G", 0x40), PUP_REG(G, "G", 0x48),
    {0x4C, "SPUCR", Access::RW, 0x4, [](Ports& m) { return m.s.spucr; }, [](Ports& m, uint32_t v) { m.s.spucr = v & 7u; }},
    {0x50, "EXTINT", Access::RW, 0, [](Ports& m) { return m.s.extint; },
     [](Ports& m, uint32_t v) {
         m.s.extint = v & 0x77777777u;
         m.check_levels();
     }},
    {0x54, "EXTINTPND", Access::RW, 0, [](Ports& m) { return m.s.extintpnd; },
     [](Ports& m, uint32_t v) { m.s.extintpnd &= ~(v & 0xFu); }},
};
#undef PORT_REGS
#undef PUP_REG

Ports::Ports(IrqSink& irq) : irq_(irq) { reset(); }

void Ports::reset() {
    // What the outside drives stays: resetting the chip does not lift a finger off a key.
    auto level = s.ext_level;
    auto driven = s.ext_driven;
    s = State{};
    s.ext_level = level;
    s.ext_driven = driven;
    for (const auto& r : kRegs)
        if (r.offset == 0x54) continue;  // EXTINTPND's write clears; its reset value is 0 already
        else if (r.write) r.write(*this, r.reset);
}

uint32_t Ports::read(uint32_t offset, unsigned size) { return bank_read<Ports>(*this, kRegs, offset, size); }

void Ports::write(uint32_t offset, uint32_t value, unsigned size) {
    std::array<uint32_t, kPorts> before{};
    for (int p = 0; p < kPorts; ++p) before[p] = data_out(p);
    bank_write<Ports>(*this, kRegs, offset, value, size);
    notify_if_changed(before);
}

uint32_t Ports::output_mask(int port) const {
    if (port < 0 || port >= kPorts) return 0;
    uint32_t pcon = s.pcon[port];
    if (port == A || port == B) return ~pcon & pin_mask(port);
    uint32_t mask = 0;
    for (int pin = 0; pin < kPins[port]; ++pin) {
        uint32_t field = (port == F && pin >= 5) ? (pcon >> (10 + 3 * (pin - 5))) & 7u : (pcon >> (2 * pin)) & 3u;
        if (field == 1) mask |= 1u << pin;
    }
    return mask;
}

uint32_t Ports::data_out(int port) const {
    if (port < 0 || port >= kPorts) return 0xFFFFFFFFu;
    uint32_t out = output_mask(port);
    return (s.pdat[port] & out) | ~out;
}

uint32_t Ports::external(int port) const { return (s.ext_level[port] & s.ext_driven[port]) | ~s.ext_driven[port]; }

uint32_t Ports::pin_level(int port) const {
    uint32_t out = output_mask(port);
    return ((s.pdat[port] & out) | (external(port) & ~out)) & pin_mask(port);
}

void Ports::write_pdat(int port, uint32_t v) { s.pdat[port] = v & pin_mask(port); }

void Ports::write_pcon(int port, uint32_t v) {
    s.pcon[port] = port == F ? v & 0x3FFFFFu : v & (port <= B ? pin_mask(port) : 0xFFFFFFFFu);
    if (port == G) check_levels();
}

void Ports::notify_if_changed(const std::array<uint32_t, kPorts>& before) {
    for (int p = 0; p < kPorts; ++p) {
        if (data_out(p) != before[p]) {
            if (on_output_change) on_output_change();
            return;
        }
    }
}

bool Ports::eint_pin(int n) const { return ((s.pcon[G] >> (2 * n)) & 3u) == 3u; }

void Ports::eint_request(int n) {
    if (n < 4) {
        irq_.request(kEintBit[n]);
    } else {
        s.extintpnd |= 1u << (n - 4);
        irq_.request(kEint4567Bit);
    }
}

void Ports::eint_edge(int n, bool old_level, bool new_level) {
    if (!eint_pin(n) || old_level == new_level) return;
    switch ((s.extint >> (4 * n)) & 7u) {
        case 0: if (!new_level) eint_request(n); break;      // low level
        case 1: if (new_level) eint_request(n); break;       // high level
        case 2: case 3: if (!new_level) eint_request(n); break;  // falling edge
        case 4: case 5: if (new_level) eint_request(n); break;   // rising edge
        default: eint_request(n); break;                     // both edges
    }
}

void Ports::check_levels() {
    uint32_t level = external(G);
    for (int n = 0; n < 8; ++n) {
        if (!eint_pin(n)) continue;
        uint32_t mode = (s.extint >> (4 * n)) & 7u;
        bool high = (level >> n) & 1u;
        if ((mode == 0 && !high) || (mode == 1 && high)) eint_request(n);
    }
}

void Ports::set_input(int port, int pin, bool level) {
    if (port < 0 || port >= kPorts || pin < 0 || pin >= kPins[port]) {
        log(LogCat::Unimp, "ports: no pin %d on port %d", pin, port);
        return;
    }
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
    if (port == G) eint_edge(pin, old_level, true);
}

}  // namespace sim
