#include "chip/uart.h"

#include <algorithm>

#include "core/log.h"

namespace sim {

const RegDesc<Uart> Uart::kRegs[] = {
    {0x00, "ULCON", Access::RW, 0, [](Uart& m) { return m.s.ulcon; }, [](Uart& m, uint32_t v) { m.s.ulcon = v & 0x7Fu; }},
    {0x04, "UCON", Access::RW, 0, [](Uart& m) { return m.s.ucon; }, [](Uart& m, uint32_t v) { m.write_ucon(v); }},
    {0x08, "UFCON", Access::RW, 0, [](Uart& m) { return m.s.ufcon; }, [](Uart& m, uint32_t v) { m.write_ufcon(v); }},
    {0x0C, "UMCON", Access::RW, 0, [](Uart& m) { return m.s.umcon; },
     [](Uart& m, uint32_t v) {
         m.s.umcon = v & 0x11u;
         if (v & 0x10u) log(LogCat::Unimp, "%s: automatic flow control is not modelled (nCTS is not wired)", m.name());
     }},
    {0x10, "UTRSTAT", Access::RO, 0x6, [](Uart& m) { return m.utrstat(); }, nullptr},
    // Reading the error status clears it, as on the chip.
    {0x14, "UERSTAT", Access::RO, 0, [](Uart& m) { uint32_t v = m.s.uerstat; m.s.uerstat = 0; return v; }, nullptr},
    {0x18, "UFSTAT", Access::RO, 0, [](Uart& m) { return m.ufstat(); }, nullptr},
    {0x1C, "UMSTAT", Access::RO, 0, [](Uart&) { return 0u; }, nullptr},
    {0x20, "UTXH", Access::WO, 0, nullptr, [](Uart& m, uint32_t v) { m.write_utxh(v); }},
    {0x24, "URXH", Access::RO, 0, [](Uart& m) { return uint32_t{m.pop_rx()}; }, nullptr},
    {0x28, "UBRDIV", Access::RW, 0, [](Uart& m) { return m.s.ubrdiv; }, [](Uart& m, uint32_t v) { m.s.ubrdiv = v & 0xFFFFu; }},
};

Uart::Uart(const Config& cfg, EventQueue& events, IrqSink& irq, const MclkSource& mclk)
    : cfg_(cfg), events_(events), irq_(irq), mclk_(mclk) {
    reset();
}

Uart::~Uart() { events_.cancel(s.tx_done); }

void Uart::reset() {
    events_.cancel(s.tx_done);
    uint64_t dropped = s.rx_dropped;  // a count for the user over the whole run, not chip state
    s = State{};
    s.rx_dropped = dropped;
    // Every register resets to 0 (UTRSTAT's 0x6 follows from the empty FIFOs); no write
    // hooks run, as UTXH's would queue a byte.
}

uint32_t Uart::read(uint32_t offset, unsigned size) { return bank_read<Uart>(*this, kRegs, offset, size); }

void Uart::write(uint32_t offset, uint32_t value, unsigned size) {
    bank_write<Uart>(*this, kRegs, offset, value, size);
}

unsigned Uart::capacity() const { return fifo_mode() ? kFifoDepth : 1u; }

ns_t Uart::byte_time_ns() const {
    unsigned data_bits = 5 + (s.ulcon & 3u);
    unsigned parity = ((s.ulcon >> 3) & 7u) >= 4 ? 1 : 0;
    unsigned stop = (s.ulcon & 4u) ? 2 : 1;
    uint64_t bits = 1 + data_bits + parity + stop;
    uint64_t mclk = std::max<uint64_t>(mclk_.mclk_hz(), 1);
    uint64_t cycles = bits * 16 * (uint64_t{s.ubrdiv} + 1);
    return static_cast<ns_t>((static_cast<unsigned __int128>(cycles) * NS_PER_S + mclk / 2) / mclk);
}

uint32_t Uart::utrstat() const {
    uint32_t v = 0;
    if (!s.rx_fifo.empty()) v |= 1u;                    // receive buffer data ready
    if (s.tx_fifo.empty()) v |= 2u;                     // transmit buffer empty
    if (s.tx_fifo.empty() && !s.tx_shifting) v |= 4u;   // transmitter empty
    return v;
}

uint32_t Uart::ufstat() const {
    // A full FIFO reads count 0 with its full flag set: the count field has four bits.
    auto rx = static_cast<uint32_t>(s.rx_fifo.size());
    auto tx = static_cast<uint32_t>(s.tx_fifo.size());
    uint32_t v = (rx & 0xFu) | ((tx & 0xFu) << 4);
    if (rx >= kFifoDepth) v |= 1u << 8;
    if (tx >= kFifoDepth) v |= 1u << 9;
    return v;
}

uint8_t Uart::pop_rx() {
    if (s.rx_fifo.empty()) return s.rx_last;
    s.rx_last = s.rx_fifo.front();
    s.rx_fifo.pop_front();
    return s.rx_last;
}

void Uart::write_ucon(uint32_t v) {
    s.ucon = v & 0x3FFu;
    unsigned rx_mode = v & 3u, tx_mode = (v >> 2) & 3u;
    if (rx_mode >= 2 || tx_mode >= 2) log(LogCat::Unimp, "%s: DMA transfer modes are not modelled", name());
    if (v & 0x10u) log(LogCat::Unimp, "%s: send break is not modelled", name());
    if (tx_enabled() && !s.tx_shifting) start_tx();
}

void Uart::write_ufcon(uint32_t v) {
    if (v & 2u) s.rx_fifo.clear();
    if (v & 4u) s.tx_fifo.clear();
    s.ufcon = v & 0xF1u;  // the reset bits clear themselves
}

void Uart::write_utxh(uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    if (s.tx_fifo.size() >= capacity()) {
        log(LogCat::GuestError, "%s: UTXH written while the transmit buffer is full; 0x%02x lost", name(), b);
        return;
    }
    s.tx_fifo.push_back(b);
    if (tx_enabled() && !s.tx_shifting) start_tx();
}

void Uart::start_tx() {
    if (s.tx_fifo.empty()) return;
    s.tx_shift = s.tx_fifo.front();
    s.tx_fifo.pop_front();
    s.tx_shifting = true;
    s.tx_done = events_.schedule_in(byte_time_ns(), [this] { tx_finished(); });
    // The transmit interrupt: the FIFO has drained to its trigger level (empty, 4, 8 or 12
    // bytes), or the holding register has emptied without FIFO.
    if (((s.ucon >> 2) & 3u) == 1) {
        unsigned level = fifo_mode() ? 4u * ((s.ufcon >> 6) & 3u) : 0u;
        if (s.tx_fifo.size() == level) irq_.request(cfg_.tx_bit);
    }
}

void Uart::tx_finished() {
    s.tx_done = 0;
    s.tx_shifting = false;
    uint8_t b = s.tx_shift & static_cast<uint8_t>((1u << (5 + (s.ulcon & 3u))) - 1);
    if (tx_enabled()) start_tx();
    if (s.ucon & 0x20u) {
        receive(b);  // loop-back: the byte comes back on the receiver, not the line
    } else if (on_tx) {
        on_tx(b);
    }
}

bool Uart::line_receive(uint8_t b) { return receive(b); }

bool Uart::receive(uint8_t b) {
    if (!rx_enabled() || s.rx_fifo.size() >= capacity()) {
        s.rx_dropped++;
        if (rx_enabled()) {
            s.uerstat |= 1u;  // overrun
            if (s.ucon & 0x40u) irq_.request(cfg_.err_bit);
        }
        return false;
    }
    s.rx_fifo.push_back(b & static_cast<uint8_t>((1u << (5 + (s.ulcon & 3u))) - 1));
    if ((s.ucon & 3u) == 1) {
        unsigned level = fifo_mode() ? 4u * (((s.ufcon >> 4) & 3u) + 1) : 1u;
        if (s.rx_fifo.size() == level) irq_.request(cfg_.rx_bit);
    }
    return true;
}

}  // namespace sim
