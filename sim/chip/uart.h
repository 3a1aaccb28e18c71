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
// flagged as an overrun in UERSTAT. The line also tells how the receiver took the byte
// (set otherwise than the sender, it sees parity and framing errors and breaks): those
// bits are set in UERSTAT as the byte enters the FIFO, the byte is kept as sampled.
// UERSTAT collects errors until it is read; a read clears it. Reading URXH pops the FIFO; with the FIFO empty it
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
#include <string>

#include "chip/irq.h"
#include "core/clock.h"
#include "core/device.h"
#include "core/event_queue.h"
#include "core/trace.h"

namespace sim {

class Uart : public RegisterDevice<Uart> {
public:
    static constexpr uint32_t kBase0 = 0x01D00000;
    static constexpr uint32_t kBase1 = 0x01D04000;
    static constexpr uint32_t kSize = 0x4000;
    static constexpr unsigned kFifoDepth = 16;

    // Register offsets from the channel's base.
    static constexpr uint32_t ULCON = 0x00, UCON = 0x04, UFCON = 0x08, UMCON = 0x0C, UTRSTAT = 0x10, UERSTAT = 0x14,
                              UFSTAT = 0x18, UMSTAT = 0x1C, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;
    // ULCON fields.
    static constexpr BitField ULCON_WORD_LEN{0, 2};  // 5 + n data bits
    static constexpr uint32_t ULCON_STOP2 = 1u << 2;
    static constexpr BitField ULCON_PARITY{3, 3};    // 0xx none, 1xx a parity bit (odd, even, 1, 0)
    static constexpr uint32_t ULCON_PARITY_ON = 1u << 5;
    // UCON fields: each direction's mode is 0 disabled, 1 interrupt or polling, 2/3 DMA.
    static constexpr BitField UCON_RX_MODE{0, 2};
    static constexpr BitField UCON_TX_MODE{2, 2};
    static constexpr uint32_t kModeIrq = 1;
    static constexpr uint32_t UCON_SEND_BREAK = 1u << 4;
    static constexpr uint32_t UCON_LOOPBACK = 1u << 5;
    static constexpr uint32_t UCON_RX_ERR_IRQ = 1u << 6;
    // UFCON fields.
    static constexpr uint32_t UFCON_FIFO_ENABLE = 1u << 0;
    static constexpr uint32_t UFCON_RX_RESET = 1u << 1;  // clear themselves
    static constexpr uint32_t UFCON_TX_RESET = 1u << 2;
    static constexpr BitField UFCON_RX_TRIGGER{4, 2};  // 4, 8, 12, 16 bytes
    static constexpr BitField UFCON_TX_TRIGGER{6, 2};  // empty, 4, 8, 12 bytes
    // UMCON: automatic flow control.
    static constexpr uint32_t UMCON_AFC = 1u << 4;
    // UTRSTAT bits.
    static constexpr uint32_t UTRSTAT_RX_READY = 1u << 0;
    static constexpr uint32_t UTRSTAT_TX_EMPTY = 1u << 1;  // the transmit buffer
    static constexpr uint32_t UTRSTAT_TX_IDLE = 1u << 2;   // the transmitter, shift register included
    // UERSTAT: overrun, parity error, frame error, break detected.
    static constexpr uint32_t UERSTAT_OVERRUN = 1u << 0;
    static constexpr uint32_t UERSTAT_PARITY = 1u << 1;
    static constexpr uint32_t UERSTAT_FRAME = 1u << 2;
    static constexpr uint32_t UERSTAT_BREAK = 1u << 3;
    // UFSTAT fields.
    static constexpr BitField UFSTAT_RX_COUNT{0, 4};
    static constexpr BitField UFSTAT_TX_COUNT{4, 4};
    static constexpr uint32_t UFSTAT_RX_FULL = 1u << 8;
    static constexpr uint32_t UFSTAT_TX_FULL = 1u << 9;

    // Interrupt sources of one channel.
    struct Config {
        const char* name;
        unsigned rx_bit;
        unsigned tx_bit;
        unsigned err_bit;
    };
    static constexpr Config kUart0{"uart0", irq::URXD0, irq::UTXD0, irq::UERR01};
    static constexpr Config kUart1{"uart1", irq::URXD1, irq::UTXD1, irq::UERR01};

    Uart(const Config& cfg, EventQueue& events, IrqSink& irq, const MclkSource& mclk);
    ~Uart() override;

    const char* name() const override { return cfg_.name; }
    void reset() override;
    // Everything but UERSTAT (a read clears it) and URXH (a read takes a byte) and UTXH.
    bool steady(uint32_t offset) const override;

    // Called when a byte has left the transmitter (not in loop-back mode).
    std::function<void(uint8_t)> on_tx;
    // A byte arrives on the RX line, with the errors (UERSTAT_PARITY, _FRAME, _BREAK) the
    // receiver found in its frame. False: it was dropped (receive FIFO full, or the
    // receiver disabled in UCON); rx_dropped() counts those.
    bool line_receive(uint8_t b, uint32_t errors = 0);
    uint64_t rx_dropped() const { return s.rx_dropped; }
    // Bytes the firmware has written to UTXH and the transmitter took, since power-on (not
    // cleared by a reset): what the profile holds against the line's time.
    uint64_t tx_written() const { return tx_written_; }
    // Time of one frame at the current line settings, divisor and MCLK (10 bits for 8N1),
    // taken as each byte starts: after a change of MCLK the byte on the line finishes at
    // the old rate, the next goes at the new.
    ns_t byte_time_ns() const;
    // The channel's clock (CLKCON's enable, the power mode): while it is off a byte on the
    // line waits where it is, and the receiver takes nothing (a byte arriving is lost).
    void set_clock(bool on);
    // Each frame the transmitter starts on the line from now on is told to `trace` (null: to
    // none) as "NAME_tx_frame" {"byte": B, "ns": FRAME_NS, "format": "8N1"}: the byte, the
    // frame's length and its format (data bits, parity N/O/E/M/S, stop bits).
    void set_trace(TraceSink* trace) { trace_ = trace; }
    // "8N1", "7E2": the line format ULCON sets.
    std::string format_name() const;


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
        ns_t tx_due = 0;   // when the byte on the line is out
        ns_t tx_left = 0;  // while the clock is off: what that byte still needs
        bool tx_paused = false;
    };
    const State& state() const { return s; }

private:
    uint64_t tx_written_ = 0;
    static const Reg<Uart> kRegs[];
    unsigned capacity() const;
    unsigned data_bits() const { return 5 + ULCON_WORD_LEN.get(s.ulcon); }
    bool fifo_mode() const { return (s.ufcon & UFCON_FIFO_ENABLE) != 0; }
    bool tx_enabled() const { return UCON_TX_MODE.get(s.ucon) != 0; }
    bool rx_enabled() const { return UCON_RX_MODE.get(s.ucon) != 0; }
    uint32_t utrstat() const;
    uint32_t ufstat() const;
    uint8_t pop_rx();
    void write_utxh(uint32_t v);
    void write_ufcon(uint32_t v);
    void write_ucon(uint32_t v);
    void start_tx();
    void tx_finished();
    bool receive(uint8_t b, uint32_t errors);
    void flag_errors(uint32_t errors);

    Config cfg_;
    State s;
    EventQueue& events_;
    IrqSink& irq_;
    const MclkSource& mclk_;
    bool clock_on_ = true;
    TraceSink* trace_ = nullptr;
};

}  // namespace sim
