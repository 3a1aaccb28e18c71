#include "board/board_models.h"

namespace sim {

BoardModels::BoardModels(EventQueue& ev)
    : events(ev),
      rtc(ev, intc),
      ports(intc),
      watchdog(ev, intc, clk),
      timers(ev, intc, clk),
      uart0(Uart::kUart0, ev, intc, clk),
      uart1(Uart::kUart1, ev, intc, clk),
      indicators(
          ev, [this] { return (ports.data_out(kLedsPort) >> kLedLeftPin) & 1u; },
          [this] { return (ports.data_out(kLedsPort) >> kLedRightPin) & 1u; }),
      adc(ev, clk, intc),
      touch_panel([this] { return (ports.data_out(kTouchDrivePort) >> kTouchDriveShift) & 0xFu; },
                  [this](bool level) { line_driven(kTouchLinePin, level); }),
      keypad_matrix([this](bool level) { line_driven(kKeyLinePin, level); }) {
    lcdc.set_mclk(&clk);
}

void BoardModels::line_driven(int pin, bool level) {
    bool& last = pin == kTouchLinePin ? touch_line_ : key_line_;
    if (trace && level != last) trace->event(events.now(), pin == kTouchLinePin ? "touch_line" : "key_line", level ? "true" : "false");
    last = level;
    // The parts pull their lines low; high is the pull-up's level, not a drive.
    if (level) ports.release_input(kLinesPort, pin);
    else ports.set_input(kLinesPort, pin, false);
}

void BoardModels::set_trace(TraceSink* t) {
    trace = t;
    indicators.set_trace(t);
}

void BoardModels::wire(MemoryMap& mem) {
    struct Window {
        uint32_t base, size;
        Device* dev;
    };
    const Window windows[] = {
        {sysregs::kSyscfgBase, sysregs::kSyscfgSize, &syscfg},
        {sysregs::kSbusconBase, sysregs::kSbusconSize, &sbuscon},
        {sysregs::kMemconBase, sysregs::kMemconSize, &memcon},
        {Uart::kBase0, Uart::kSize, &uart0},
        {Uart::kBase1, Uart::kSize, &uart1},
        {Ports::kBase, Ports::kSize, &ports},
        {Watchdog::kBase, Watchdog::kSize, &watchdog},
        {Adc::kBase, Adc::kSize, &adc},
        {Timers::kBase, Timers::kSize, &timers},
        {Rtc::kBase, Rtc::kSize, &rtc},
        {ClkPower::kBase, ClkPower::kSize, &clk},
        {Intc::kBase, Intc::kSize, &intc},
        {Lcdc::kBase, Lcdc::kSize, &lcdc},
    };
    for (const Window& w : windows) mem.map(w.base, w.size, *w.dev);

    mem.on_segs_write = [this](uint8_t v) { indicators.segs_write(v); };
    mem.keypad_read = [this](uint32_t offset) -> uint8_t { return keypad ? keypad->latch_read(offset) : 0xFF; };
    lcdc.set_memory_reader([&mem](uint32_t a, void* d, size_t n) { return mem.read_sdram(a, d, n); });
    ports.on_output_change = [this] {
        indicators.port_changed();
        touch_panel.drive_changed();
    };
    // The other analogue inputs are not connected.
    adc.set_inputs([this](int ain) {
        return ain == kTouchXInput   ? touch_panel.voltage(TouchPanel::Axis::X)
               : ain == kTouchYInput ? touch_panel.voltage(TouchPanel::Axis::Y)
                                     : 0.0;
    });
    clk.add_listener([this] {
        timers.clock_changed();
        watchdog.clock_changed();
    });
}

void BoardModels::reset_chip() {
    intc.reset();
    clk.reset();
    rtc.reset();
    lcdc.reset();
    syscfg.reset();
    sbuscon.reset();
    memcon.reset();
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
