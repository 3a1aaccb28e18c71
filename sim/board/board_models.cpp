#include "board/board_models.h"

namespace sim {

BoardModels::BoardModels(EventQueue& ev)
    : rtc(ev, intc),
      ports(intc),
      watchdog(ev, intc, clk),
      timers(ev, intc, clk),
      uart0(Uart::kUart0, ev, intc, clk),
      uart1(Uart::kUart1, ev, intc, clk),
      // LEDs on port B pins 9 and 10.
      indicators(ev, [this] { return ports.data_out(kPortB); }),
      adc(ev, clk, intc),
      // Touch panel: drive lines on port E pins 7..4, touch line on port G pin 2.
      touch_panel([this] { return ports.data_out(kPortE); },
                  [this](bool level) { ports.set_input(kPortG, kTouchLinePin, level); }),
      // Keypad: key line on port G pin 1.
      keypad_matrix([this](bool level) { ports.set_input(kPortG, kKeyLinePin, level); }) {}

void BoardModels::wire(MemoryMap& mem) {
    struct Wire {
        uint32_t base, size;
        Device* dev;
    };
    const Wire wiring[] = {
        {Intc::kBase, Intc::kSize, &intc},
        {ClkPower::kBase, ClkPower::kSize, &clk},
        {Rtc::kBase, Rtc::kSize, &rtc},
        {Lcdc::kBase, Lcdc::kSize, &lcdc},
        {SysRegs::kBase, SysRegs::kSize, &sysregs},
        {Uart::kBase0, Uart::kSize, &uart0},
        {Uart::kBase1, Uart::kSize, &uart1},
        {Ports::kBase, Ports::kSize, &ports},
        {Watchdog::kBase, Watchdog::kSize, &watchdog},
        {Timers::kBase, Timers::kSize, &timers},
        {Adc::kBase, Adc::kSize, &adc},
    };
    for (const Wire& w : wiring) mem.map(w.base, w.size, *w.dev);

    mem.on_segs_write = [this](uint8_t v) { indicators.segs_write(v); };
    mem.keypad_read = [this](uint32_t offset) { return keypad_matrix.latch_read(offset); };
    ports.on_output_change = [this] {
        indicators.port_changed();
        touch_panel.drive_changed();
    };
    // The panel's X reading on AIN1, its Y reading on AIN0; the other inputs are not connected.
    adc.set_inputs([this](int ain) { return touch_panel.voltage(ain); });
    clk.add_listener([this] {
        timers.clock_changed();
        watchdog.clock_changed();
        uart0.clock_changed();
        uart1.clock_changed();
    });
}

void BoardModels::reset_chip() {
    intc.reset();
    clk.reset();
    rtc.reset();
    lcdc.reset();
    sysregs.reset();
    ports.reset();
    watchdog.reset();
    timers.reset();
    uart0.reset();
    uart1.reset();
    adc.reset();
    touch_panel.drive_changed();
    keypad_matrix.reset();
}

}  // namespace sim
