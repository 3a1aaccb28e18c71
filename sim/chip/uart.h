// A UART of the S3C44B0X (UART0 at 0x01D00000, UART1 at 0x01D04000).
//
// Registers: ULCON, UCON, UFCON (FIFO enable, FIFO resets), UMCON, UTRSTAT, UERSTAT,
// UFSTAT (RX count bits 3..0, TX count bits 7..4, RX full bit 8, TX full bit 9), UMSTAT,
// UTXH, URXH (byte registers at the little-endian addresses), UBRDIV.
//
// Transmission is paced at the line rate: MCLK / (16 * (UBRDIV + 1)) baud, one frame of
// start bit + data bits + parity + stop bits (10 bits for 8N1). A byte written to UTXH
// enters the transmit FIFO (16 bytes; one holding byte with the FIFO disabled), moves to
// the shift register when the line is free, and leaves one frame later; on_tx is called
// then. The transmitter and the receiver only work when their UCON mode is not 0
// (disabled). In loop-back mode (UCON bit 5) the bytes that leave are received instead.
//
// Reception: line_receive() delivers a byte from the host side into the receive FIFO; a
// byte that finds the FIFO full (or the receiver disabled) is dropped, counted and
// flagged as an overrun in UERSTAT. Reading URXH pops the FIFO; with the FIFO empty it
// reads the last byte received again, like the chip's holding register.
//
// Interrupt requests: RX when the receive FIFO reaches its trigger level (UFCON bits 5..4:
// 4, 8, 12, 16 bytes; every byte without FIFO), TX when the transmit FIFO drains to its
// trigger level (bits 7..6: empty, 4, 8, 12), error on an overrun with UCON bit 6 set.
// Not modelled: the receive time-out interrupt, DMA modes, break, infrared mode and the
// modem lines (nCTS is not wired: UMSTAT reads 0; automatic flow control is ignored).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"

namespace sim {

class Uart : public Device {
public:
    static constexpr uint32_t kBase0 = 0x01D00000;
    static constexpr uint32_t kBase1 = 0x01D04000;
    static constexpr uint32_t kSize = 0x4000;
    static constexpr unsigned kFifoDepth = 16;

    // Interrupt sources of one channel (bit numbers of the interrupt controller).
    struct Config {
        const char* name;
        unsigned rx_bit;
        unsigned tx_bit;
        unsigned err_bit;
    };
    static constexpr Config kUart0{"uart0", 7, 3, 14};
    static constexpr Config kUart1{"uart1", 6, 2, 14};

    Uart(const Config& cfg, EventQueue& events, IrqSink& irq, const MclkSource& mclk);
    ~Uart() override;

    const char* name() const override { return cfg_.name; }
    void reset() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // Called when a byte has left the transmitter (not in loop-back mode).
    std::function<void(uint8_t)> on_tx;
    // A byte arrives on the RX line. False: it was dropped (receive FIFO full, or the
    // receiver disabled in UCON); rx_dropped() counts those.
    bool line_receive(uint8_t b);
    uint64_t rx_dropped() const { return s.rx_dropped; }
    // Time of one frame at the current line settings, divisor and MCLK (10 bits for 8N1).
    ns_t byte_time_ns() const;
    // MCLK changed: the byte on the line finishes at the old rate, the next at the new.
    void clock_changed() {}

    // Bytes waiting to be sent (FIFO and shift register) and bytes waiting to be read.
    unsigned tx_pending() const { return static_cast<unsigned>(s.tx_fifo.size()) + (s.tx_shifting ? 1u : 0u); }
    unsigned rx_pending() const { return static_cast<unsigned>(s.rx_fifo.size()); }

    struct State {
        uint32_t ulcon = 0;
        uint32_t ucon = 0;
        uint32_t ufcon = 0;
        uint32_t umcon = 0;
        uint32_t uerstat = 0;
        uint32_t ubrdiv = 0;
        std::deque<uint8_t> tx_fifo;
        std::deque<uint8_t> rx_fifo;
        bool tx_shifting = false;  // a byte is on the line
        uint8_t tx_shift = 0;
        uint8_t rx_last = 0;
        uint64_t rx_dropped = 0;
        EventQueue::Id tx_done = 0;
    };
    const State& state() const { return s; }

private:
    static const RegDesc<Uart> kRegs[];
    unsigned capacity() const;
    bool fifo_mode() const { return (s.ufcon & 1u) != 0; }
    bool tx_enabled() const { return ((s.ucon >> 2) & 3u) != 0; }
    bool rx_enabled() const { return (s.ucon & 3u) != 0; }
    uint32_t utrstat() const;
    uint32_t ufstat() const;
    uint8_t pop_rx();
    void write_utxh(uint32_t v);
    void write_ufcon(uint32_t v);
    void write_ucon(uint32_t v);
    void start_tx();
    void tx_finished();
    bool receive(uint8_t b);

    Config cfg_;
    State s;
    EventQueue& events_;
    IrqSink& irq_;
    const MclkSource& mclk_;
};

}  // namespace sim
