// The S3C44B0X interrupt controller (0x01E00000).
//
// Sources 0..25 (ADC .. EINT0) request through IrqSink::request(bit), which sets their bit
// in INTPND. A pending source that is not masked in INTMSK (nor by BIT_GLOBAL, bit 26)
// goes to the FIQ line when its INTMOD bit is set, else to the IRQ line. The CPU
// acknowledges when it takes the exception: the winning source's bit is set in I_ISPR
// (F_ISPR for an FIQ). The handler ends the service by writing the bit to I_ISPC (F_ISPC),
// which clears it from the in-service and the pending register.
//
// Model choices, where the chip leaves room:
// - Priority (the chip's master/slave arbiter). Sixteen sources form four groups of four,
//   each with a slave unit: A = EINT0, EINT1, EINT2, EINT3; B = EINT4567, TICK, ZDMA0,
//   ZDMA1; C = BDMA0, BDMA1, WDT, UERR01; D = TIMER0, TIMER1, TIMER2, TIMER3. I_PSLV
//   holds a 2-bit priority per source (0 highest), group A in bits 31..24 down to D in
//   bits 7..0, the group's first source in the top two bits of its byte. The master unit
//   orders the groups by I_PMST bits 7..0 (A in bits 7..6 .. D in bits 1..0). The other
//   ten sources come after every group, in the fixed order TIMER4, TIMER5, URXD0, URXD1,
//   IIC, SIO, UTXD0, UTXD1, RTC, ADC. Of a group's pending sources the one with the
//   lowest priority value wins, then the group with the lowest master value; equal values
//   go to the source (group) listed first (our choice: the chip leaves a tie open).
//   At the reset values (0x1B1B1B1B, 0x1F1B) this is the order EINT0 first .. ADC last,
//   i.e. the highest bit number wins.
// - Fixed or rotating: I_PMST bit 12 (M) for the master, bits 11..8 (FxSLV_A..D) for the
//   slaves; 1 fixed, 0 rotating. In a rotating unit the source (group) that enters service
//   takes the lowest priority, 3, and those that were below it move up one. I_CSLV and
//   I_CMST read the priorities as they are now; a write of I_PSLV (I_PMST) sets both the
//   programmed and the current ones. FIQs (INTMOD) are arbitrated by the same current
//   priorities but do not rotate them.
// - One IRQ is in service at a time: the IRQ line stays low while I_ISPR is not zero, so
//   a handler that never writes I_ISPC gets no further IRQs. The same holds for the FIQ.
// - Vectored mode (INTCON bit 2 clear): the IRQ of source n enters at address
//   0x20 + 4 * n (vector_address()), where the boot monitor has one entry per source that
//   jumps through that source's handler slot. Non-vectored mode enters at 0x18. The FIQ
//   always enters at 0x1C.
// - Reset values: INTCON 0x7 (non-vectored, both lines off), INTMSK 0x07FFFFFF (all masked),
//   INTMOD, INTPND and the in-service registers 0, I_PSLV 0x1B1B1B1B, I_PMST 0x1F1B.
#pragma once

#include <cstdint>
#include <functional>

#include "chip/irq.h"
#include "core/arm.h"
#include "core/device.h"
#include "core/event_queue.h"
#include "core/trace.h"

namespace sim {

class Intc : public RegisterDevice<Intc>, public IrqSink {
public:
    static constexpr uint32_t kBase = 0x01E00000;
    static constexpr uint32_t kSize = 0x40;
    static constexpr uint32_t kVectoredBase = 0x20;  // the entry of source 0 in vectored mode

    // Register offsets from kBase.
    static constexpr uint32_t INTCON = 0x00, INTPND = 0x04, INTMOD = 0x08, INTMSK = 0x0C, I_PSLV = 0x10,
                              I_PMST = 0x14, I_CSLV = 0x18, I_CMST = 0x1C, I_ISPR = 0x20, I_ISPC = 0x24,
                              F_ISPR = 0x38, F_ISPC = 0x3C;
    // INTCON bits.
    static constexpr uint32_t INTCON_FIQ_OFF = 1u << 0;     // F: the FIQ line disabled
    static constexpr uint32_t INTCON_IRQ_OFF = 1u << 1;     // I: the IRQ line disabled
    static constexpr uint32_t INTCON_NONVECTORED = 1u << 2; // V: IRQs enter at kVectorIrq

    struct State {
        uint32_t intcon = 0;
        uint32_t intpnd = 0;
        uint32_t intmod = 0;
        uint32_t intmsk = 0;
        uint32_t i_pslv = 0;
        uint32_t i_pmst = 0;
        uint32_t i_cslv = 0;  // the priorities as rotated since the last I_PSLV write
        uint32_t i_cmst = 0;
        uint32_t i_ispr = 0;
        uint32_t f_ispr = 0;
    };
    const State& state() const { return s; }

    Intc();
    const char* name() const override { return "intc"; }
    void reset() override;
    // Every readable register (the pending bits change by requests, i.e. by events).
    bool steady(uint32_t offset) const override;

    void request(unsigned bit) override;
    // Told of every request as it arrives, masked or not (the power manager's wake-up).
    std::function<void(unsigned bit)> on_request;

    // The controller's outputs to the core.
    bool irq_line() const { return irq_line_; }
    bool fiq_line() const { return fiq_line_; }
    // Whether an FIQ could still arrive (some FIQ source unmasked, FIQ line enabled).
    bool fiq_possible() const;
    bool vectored() const { return (s.intcon & INTCON_NONVECTORED) == 0; }

    // The core takes the exception: the winning source enters service. -1 if none.
    int acknowledge_irq();
    int acknowledge_fiq();
    // Where the core enters for an IRQ of source `bit`: its own entry in vectored mode,
    // the IRQ vector otherwise. (An FIQ always enters at kVectorFiq.)
    uint32_t irq_vector(unsigned bit) const { return vectored() ? vector_address(bit) : kVectorIrq; }
    static uint32_t vector_address(unsigned bit) { return kVectoredBase + 4 * bit; }

    // Recomputes the two lines; after every change of the registers.
    void update_irq();

    // Each change from now on is told to `trace` (null: to none), at the time `clock` keeps:
    // "intpnd" the pending bits (a number), "in_service" those in service (I_ISPR | F_ISPR,
    // a number), "irq" and "fiq" the lines to the core (true while asserted).
    void set_trace(TraceSink* trace, const EventQueue* clock);
    // Tells the trace the state as it stands.
    void trace_state() {
        if (trace_) trace_changes(true);
    }

private:
    static const Reg<Intc> kRegs[];
    State s;
    uint32_t enabled_sources() const;
    // The winner among `bits` by the current priorities, -1 if none.
    int winner(uint32_t bits) const;
    // A rotating unit moves the source that entered service to the end of its order.
    void rotate(unsigned bit);
    bool irq_line_ = false;
    bool fiq_line_ = false;
    void trace_changes(bool all);
    TraceSink* trace_ = nullptr;
    const EventQueue* clock_ = nullptr;
    uint32_t traced_pnd_ = 0, traced_isr_ = 0;
    bool traced_irq_ = false, traced_fiq_ = false;
};

}  // namespace sim
