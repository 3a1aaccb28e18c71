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
// - Priority is fixed: of several pending sources the one with the highest bit number wins
//   (EINT0 first, ADC last), the chip's order with I_PMST/I_PSLV at their reset values.
//   I_PMST and I_PSLV are stored and read back (I_CMST/I_CSLV read them too) but do not
//   change the order.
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

#include "chip/irq.h"
#include "core/arm.h"
#include "core/device.h"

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

private:
    static const Reg<Intc> kRegs[];
    State s;
    uint32_t enabled_sources() const;
    static int highest(uint32_t bits);
    bool irq_line_ = false;
    bool fiq_line_ = false;
};

}  // namespace sim
