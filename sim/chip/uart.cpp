/*
 * Models the UART in whole bytes: a byte sent occupies the shift register for one frame time, and
 * an event marks its end. Writes of UTXH queue bytes, start_tx moves the oldest into the shifter,
 * and tx_finished starts the next before delivering the finished one to the line or, in loop-back,
 * to the receiver. Incoming bytes from both sources pass through receive, which queues or drops
 * them and requests the interrupts. Without FIFO mode the same queues act as one-byte holding
 * registers.
 */
#include "chip/uart.h"

#include <algorithm>

namespace sim {

const Reg<Uart> Uart::kRegs[] = {
    {ULCON, "ULCON", Access::RW, 0, 0x7F, REG_FIELD(Uart, ulcon)},
    {UCON, "UCON", Access::RW, 0, 0x3FF, REG_FIELD(Uart, ucon), nullptr, [](Uart& m, uint32_t v) { m.write_ucon(v); }},
    {UFCON, "UFCON", Access::RW, 0, 0xF7, REG_FIELD(Uart, ufcon), nullptr,
     [](Uart& m, uint32_t v) { m.write_ufcon(v); }},
    {UMCON, "UMCON", Access::RW, 0, 0x11, REG_FIELD(Uart, umcon), nullptr,
     [](Uart& m, uint32_t v) {
         m.s.umcon = v;
         if (v & UMCON_AFC) m.unimplemented("automatic flow control is not modelled (nCTS is not wired)");
     }},
    // UTRSTAT's reset value follows from the empty FIFOs.
    {UTRSTAT, "UTRSTAT", Access::RO, UTRSTAT_TX_EMPTY | UTRSTAT_TX_IDLE, 0, nullptr,
     [](Uart& m) { return m.utrstat(); }},
    // Reading the error status clears it, as on the chip.
    {UERSTAT, "UERSTAT", Access::RO, 0, 0, REG_FIELD(Uart, uerstat),
     [](Uart& m) {
         uint32_t v = m.s.uerstat;
         m.s.uerstat = 0;
         return v;
     }},
    {UFSTAT, "UFSTAT", Access::RO, 0, 0, nullptr, [](Uart& m) { return m.ufstat(); }},
    {UMSTAT, "UMSTAT", Access::RO, 0, 0},  // nCTS is not wired
    {UTXH, "UTXH", Access::WO, 0, 0xFF, nullptr, nullptr, [](Uart& m, uint32_t v) { m.write_utxh(v); }},
    {URXH, "URXH", Access::RO, 0, 0, nullptr, [](Uart& m) { return uint32_t{m.pop_rx()}; }},
    {UBRDIV, "UBRDIV", Access::RW, 0, 0xFFFF, REG_FIELD(Uart, ubrdiv)},
};

Uart::Uart(const Config& cfg, EventQueue& events, IrqSink& irq, const MclkSource& mclk)
    : RegisterDevice(kRegs), cfg_(cfg), events_(events), irq_(irq), mclk_(mclk) {
    reset();
}

// The pending event captures this object and must not fire after it is gone.
Uart::~Uart() { events_.cancel(s.tx_done); }

void Uart::reset() {
    events_.cancel(s.tx_done);
    uint64_t dropped = s.rx_dropped;  // a count for the user over the whole run, not chip state
    s = State{};
    s.rx_dropped = dropped;
    reset_registers();
}

unsigned Uart::capacity() const { return fifo_mode() ? kFifoDepth : 1u; }

ns_t Uart::byte_time_ns() const {
    unsigned parity = (s.ulcon & ULCON_PARITY_ON) ? 1 : 0;
    unsigned stop = (s.ulcon & ULCON_STOP2) ? 2 : 1;
    // One start bit, then data, parity and stop bits, each 16 * (UBRDIV + 1) cycles long. 8N1 with
    // UBRDIV 32 is 10 * 16 * 33 = 5280 cycles, or 88 us at 60 MHz.
    uint64_t bits = 1 + data_bits() + parity + stop;
    // At least 1, so a stopped clock cannot cause a division by zero.
    uint64_t mclk = std::max<uint64_t>(mclk_.mclk_hz(), 1);
    uint64_t cycles = bits * 16 * (uint64_t{s.ubrdiv} + 1);
    return static_cast<ns_t>((static_cast<unsigned __int128>(cycles) * NS_PER_S + mclk / 2) / mclk);
}

std::string Uart::format_name() const {
    static constexpr char kParity[] = {'O', 'E', 'M', 'S'};
    unsigned p = ULCON_PARITY.get(s.ulcon);
    std::string f = std::to_string(data_bits());
    // Codes below 4 mean no parity, and 4 to 7 index the letters: code 5 with eight data bits and
    // one stop bit gives 8E1.
    f += p < 4 ? 'N' : kParity[p - 4];
    f += (s.ulcon & ULCON_STOP2) ? '2' : '1';
    return f;
}

uint32_t Uart::utrstat() const {
    uint32_t v = 0;
    if (!s.rx_fifo.empty()) v |= UTRSTAT_RX_READY;
    if (s.tx_fifo.empty()) v |= UTRSTAT_TX_EMPTY;
    // Idle comes later than empty: the last byte leaves the FIFO when its frame starts but holds
    // the shifter until the frame ends.
    if (s.tx_fifo.empty() && !s.tx_shifting) v |= UTRSTAT_TX_IDLE;
    return v;
}

uint32_t Uart::ufstat() const {
    // A full FIFO reads count 0 with its full flag set: the count field has four bits.
    auto rx = static_cast<uint32_t>(s.rx_fifo.size());
    auto tx = static_cast<uint32_t>(s.tx_fifo.size());
    uint32_t v = UFSTAT_RX_COUNT.put(rx) | UFSTAT_TX_COUNT.put(tx);
    if (rx >= kFifoDepth) v |= UFSTAT_RX_FULL;
    if (tx >= kFifoDepth) v |= UFSTAT_TX_FULL;
    return v;
}

uint8_t Uart::pop_rx() {
    // Reading with nothing queued repeats the last byte taken and changes no state.
    if (s.rx_fifo.empty()) return s.rx_last;
    s.rx_last = s.rx_fifo.front();
    s.rx_fifo.pop_front();
    return s.rx_last;
}

void Uart::write_ucon(uint32_t v) {
    s.ucon = v;
    if (UCON_RX_MODE.get(v) > kModeIrq || UCON_TX_MODE.get(v) > kModeIrq)
        unimplemented("DMA transfer modes are not modelled");
    if (v & UCON_SEND_BREAK) unimplemented("send break is not modelled");
    // Bytes may be queued while the transmitter is disabled; enabling it sends them.
    if (tx_enabled() && !s.tx_shifting) start_tx();
}

void Uart::write_ufcon(uint32_t v) {
    if (v & UFCON_RX_RESET) s.rx_fifo.clear();
    // Only waiting bytes are discarded; one already in the shifter completes its frame.
    if (v & UFCON_TX_RESET) s.tx_fifo.clear();
    // The reset bits act once and are not stored, so they read back as 0.
    s.ufcon = v & ~(UFCON_RX_RESET | UFCON_TX_RESET);
}

void Uart::write_utxh(uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    // The byte in the shifter is not counted, so without FIFO one byte can wait while another is
    // being sent.
    if (s.tx_fifo.size() >= capacity()) {
        guest_error("UTXH written while the transmit buffer is full; 0x%02x lost", b);
        return;
    }
    s.tx_fifo.push_back(b);
    tx_written_++;
    // If a frame is under way, its end picks up the queued byte.
    if (tx_enabled() && !s.tx_shifting) start_tx();
}

void Uart::start_tx() {
    if (s.tx_fifo.empty()) return;
    s.tx_shift = s.tx_fifo.front();
    s.tx_fifo.pop_front();
    s.tx_shifting = true;
    // The frame's duration is fixed here; a later change of UBRDIV or MCLK applies from the next
    // byte.
    ns_t frame = byte_time_ns();
    s.tx_due = events_.now() + frame;
    s.tx_done = events_.schedule_at(s.tx_due, [this] { tx_finished(); });
    // In loop-back mode the byte never reaches the pin.
    if (trace_ && !(s.ucon & UCON_LOOPBACK)) {
        unsigned b = s.tx_shift & ((1u << data_bits()) - 1);
        trace_->event(events_.now(), std::string(cfg_.name) + "_tx_frame",
                      "{\"byte\": " + std::to_string(b) + ", \"ns\": " + std::to_string(frame) + ", \"format\": \"" +
                          format_name() + "\"}");
    }
    // The transmit interrupt: the FIFO has drained to its trigger level (empty, 4, 8 or 12
    // bytes), or the holding register has emptied without FIFO.
    if (UCON_TX_MODE.get(s.ucon) == kModeIrq) {
        unsigned level = fifo_mode() ? 4u * UFCON_TX_TRIGGER.get(s.ufcon) : 0u;
        // Equality makes this fire once on the way down: trigger code 2 means level 8, reached
        // when the ninth waiting byte leaves.
        if (s.tx_fifo.size() == level) irq_.request(cfg_.tx_bit);
    }
}

void Uart::tx_finished() {
    s.tx_done = 0;
    s.tx_shifting = false;
    // Copied first, because start_tx overwrites the shifter with the next byte.
    uint8_t b = s.tx_shift & static_cast<uint8_t>((1u << data_bits()) - 1);
    // Starting the next frame before delivering this byte keeps queued frames back to back,
    // whatever the receiver of the byte does.
    if (tx_enabled()) start_tx();
    if (s.ucon & UCON_LOOPBACK) {
        receive(b, 0);  // loop-back: the byte comes back on the receiver, not the line
    } else if (on_tx) {
        on_tx(b);
    }
}

bool Uart::line_receive(uint8_t b, uint32_t errors) {
    // The caller can report only line errors; an overrun is decided in receive from the FIFO's
    // state.
    return receive(b, errors & (UERSTAT_PARITY | UERSTAT_FRAME | UERSTAT_BREAK));
}

// The error status and, with UCON bit 6, the error interrupt.
void Uart::flag_errors(uint32_t errors) {
    if (errors == 0) return;
    // Errors accumulate until UERSTAT is read.
    s.uerstat |= errors;
    if (s.ucon & UCON_RX_ERR_IRQ) irq_.request(cfg_.err_bit);
}

void Uart::set_clock(bool on) {
    if (on == clock_on_) return;
    clock_on_ = on;
    if (!on && events_.pending(s.tx_done)) {
        // Saves what is left of the frame: an 88 us frame stopped after 30 us resumes with 58 us
        // to go. The shifter stays marked busy meanwhile, so no other byte can start.
        s.tx_left = s.tx_due - events_.now();
        events_.cancel(s.tx_done);
        s.tx_done = 0;
        s.tx_paused = true;
    } else if (on && s.tx_paused) {
        s.tx_paused = false;
        s.tx_due = events_.now() + s.tx_left;
        s.tx_done = events_.schedule_at(s.tx_due, [this] { tx_finished(); });
    }
}

bool Uart::receive(uint8_t b, uint32_t errors) {
    if (!clock_on_) {
        s.rx_dropped++;  // nothing samples the line
        return false;
    }
    if (!rx_enabled() || s.rx_fifo.size() >= capacity()) {
        s.rx_dropped++;
        // A disabled receiver loses the byte silently; only an enabled one with a full buffer
        // reports an overrun.
        if (rx_enabled()) flag_errors(UERSTAT_OVERRUN);
        return false;
    }
    // A byte with parity, frame or break errors is still queued after they are flagged.
    flag_errors(errors);
    s.rx_fifo.push_back(b & static_cast<uint8_t>((1u << data_bits()) - 1));
    if (UCON_RX_MODE.get(s.ucon) == kModeIrq) {
        // Trigger code 0 means 4 bytes and code 1 means 8. The equality test requests the
        // interrupt once as the FIFO fills through the level, not for every byte above it.
        unsigned level = fifo_mode() ? 4u * (UFCON_RX_TRIGGER.get(s.ufcon) + 1) : 1u;
        if (s.rx_fifo.size() == level) irq_.request(cfg_.rx_bit);
    }
    return true;
}

bool Uart::steady(uint32_t offset) const {
    uint32_t reg = offset & ~3u;
    // UERSTAT and URXH are excluded because reading them changes state. Masking the low bits makes
    // a byte access count as its whole register.
    return readable(offset) && reg != UERSTAT && reg != URXH;
}

}  // namespace sim
