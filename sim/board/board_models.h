// The chip's models and the board's parts, wired together once as on the S3CEV40: where each
// model answers in the special-register window, which pin or input each part is connected
// to, and the LCD controller's fetch from SDRAM. The Board (the CPU's view) and the host
// binding (host-compiled firmware) both stand on it and attach only their own ends: what a
// watchdog reset does, where UART0's line goes.
#pragma once

#include <memory>
#include <vector>

#include "board/glass.h"
#include "board/indicators.h"
#include "board/keypad_matrix.h"
#include "core/parts.h"
#include "board/touch_panel.h"
#include "chip/adc.h"
#include "chip/clkpower.h"
#include "chip/intc.h"
#include "chip/lcdc.h"
#include "chip/ports.h"
#include "chip/rtc.h"
#include "chip/sysregs.h"
#include "chip/timers.h"
#include "chip/uart.h"
#include "chip/watchdog.h"
#include "core/event_queue.h"
#include "core/memory.h"
#include "core/trace.h"

namespace sim {

struct BoardModels {
    // The board's wires: which chip pin or input each part is connected to.
    static constexpr int kLedsPort = Ports::B;
    static constexpr int kLedLeftPin = 9, kLedRightPin = 10;
    static constexpr int kTouchDrivePort = Ports::E;
    static constexpr int kTouchDriveShift = 4;  // the panel's drive lines 3..0 on pins 7..4
    static constexpr int kTouchXInput = 1, kTouchYInput = 0;  // AIN1, AIN0
    static constexpr int kLinesPort = Ports::G;
    static constexpr int kKeyLinePin = 1;    // the keypad's key line, EINT1
    static constexpr int kTouchLinePin = 2;  // the touch panel's line, EINT2

    EventQueue& events;
    Intc intc;
    ClkPower clk;
    Rtc rtc;
    Lcdc lcdc;
    Glass glass{lcdc};
    StoredRegs syscfg{"syscfg", StoredRegs::kSyscfg};
    StoredRegs sbuscon{"sbuscon", StoredRegs::kSbuscon};
    StoredRegs memcon{"memcon", StoredRegs::kMemcon};
    Ports ports;
    Watchdog watchdog;
    Timers timers;
    Uart uart0;
    Uart uart1;
    BoardIndicators indicators;  // after the ports it reads
    Adc adc;
    TouchPanel touch_panel;
    KeypadMatrix keypad_matrix;

    // The parts fitted, null while not fitted: a test may fit its own. The keypad latch
    // answers through `keypad` (every key up without one).
    Screen* screen = &glass;
    TouchInput* touch = &touch_panel;
    KeypadInput* keypad = &keypad_matrix;

    // Where the parts tell their changes (the indicators, the touch and key lines, the
    // interrupt controller, UART0's transmitter); null for nowhere. The lines are told as
    // "touch_line" and "key_line", true while high.
    void set_trace(TraceSink* t);
    // Tells the trace the state of the parts as it stands (at power-on).
    void trace_state();
    TraceSink* trace = nullptr;

    explicit BoardModels(EventQueue& ev);
    BoardModels(const BoardModels&) = delete;
    BoardModels& operator=(const BoardModels&) = delete;

    // Maps every model into mem's special-register window and connects the parts.
    void wire(MemoryMap& mem);
    // A reset of the chip: every model in its reset state; a panel or key still pressed
    // drives its line into the fresh ports. The indicators keep their histories.
    void reset_chip();

private:
    void line_driven(int pin, bool level);
    // Each block's bus interface behind its clock enables (wire() maps these).
    std::vector<std::unique_ptr<GatedDevice>> gated_;
    bool touch_line_ = true, key_line_ = true;
};

}  // namespace sim
