// The chip's models and the board's parts, wired together once as on the S3CEV40: the
// wiring table (which model answers where in the special-register window) and the board's
// wires (which pin or input each part is connected to). The Board (the CPU's view) and the
// host binding (host-compiled firmware) both stand on it.
#pragma once

#include "board/glass.h"
#include "board/indicators.h"
#include "board/keypad_matrix.h"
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

namespace sim {

struct BoardModels {
    // Port numbers of Ports' API (0..6 = A..G) and the board's pins on them.
    static constexpr int kPortB = 1, kPortE = 4, kPortG = 6;
    static constexpr int kKeyLinePin = 1;    // port G pin 1: the keypad's key line, EINT1
    static constexpr int kTouchLinePin = 2;  // port G pin 2: the touch panel's line, EINT2

    Intc intc;
    ClkPower clk;
    Rtc rtc;
    Lcdc lcdc;
    Glass glass{lcdc};
    SysRegs sysregs;
    Ports ports;
    Watchdog watchdog;
    Timers timers;
    Uart uart0;
    Uart uart1;
    BoardIndicators indicators;  // after the ports it reads
    Adc adc;
    TouchPanel touch_panel;
    KeypadMatrix keypad_matrix;

    explicit BoardModels(EventQueue& ev);
    BoardModels(const BoardModels&) = delete;
    BoardModels& operator=(const BoardModels&) = delete;

    // Maps every model into mem's special-register window and connects the parts.
    void wire(MemoryMap& mem);
    // A reset of the chip: every model in its reset state; a panel or key still pressed
    // drives its line into the fresh ports. The indicators keep their histories.
    void reset_chip();
};

}  // namespace sim
