/*
 * Joins the chip models and the board's parts through callbacks. The constructor gives the LEDs
 * and the touch panel functions that read port outputs on demand; wire() then maps the register
 * blocks and installs the listeners. A port write reaches the indicators and the panel through
 * on_output_change, while the panel and the keypad answer through line_driven(), which sets an
 * input pin.
 */
#include "board/board_models.h"

namespace sim {

// Members are built in the header's order, not this list's. BoardIndicators reads both LED lines
// in its own constructor, so ports must be declared before indicators; the touch and keypad
// callbacks are only stored here.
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
    clk.set_events(&ev);
    touch_panel.set_clock(&ev);
    // Without a queue the keypad would switch its contacts at once, even with bounce on.
    keypad_matrix.set_clock(&ev);
}

void BoardModels::line_driven(int pin, bool level) {
    bool& last = pin == kTouchLinePin ? touch_line_ : key_line_;
    if (trace && level != last) trace->event(events.now(), pin == kTouchLinePin ? "touch_line" : "key_line", level ? "true" : "false");
    // An unchanged level is not traced but still goes to the port: after ports.reset() a held key
    // must pull its pin low again although key_line_ is already false.
    last = level;
    // The parts pull their lines low; high is the pull-up's level, not a drive.
    if (level) ports.release_input(kLinesPort, pin);
    else ports.set_input(kLinesPort, pin, false);
}

void BoardModels::set_trace(TraceSink* t) {
    trace = t;
    indicators.set_trace(t);
    intc.set_trace(t, &events);
    uart0.set_trace(t);
}

void BoardModels::trace_state() {
    if (!trace) return;
    indicators.trace_state();
    trace->event(events.now(), "touch_line", touch_line_ ? "true" : "false");
    trace->event(events.now(), "key_line", key_line_ ? "true" : "false");
    intc.trace_state();
}

// Call this once, as a second call would add further gates and listeners. The LCD reader keeps a
// reference to mem, so mem must live as long as lcdc may fetch.
void BoardModels::wire(MemoryMap& mem) {
    struct Window {
        uint32_t base, size;
        Device* dev;
        uint32_t enables;  // the CLKCON clock enables its registers need
    };
    // The peripheral bus is reached through the bridge that BDMA's clock runs.
    constexpr uint32_t kApb = ClkPower::CLK_BDMA;
    // Entries with 0 are mapped without a gate. For clk this lets a program that has switched
    // clocks off still reach CLKCON to switch them on.
    const Window windows[] = {
        {sysregs::kSyscfgBase, sysregs::kSyscfgSize, &syscfg, 0},
        {sysregs::kSbusconBase, sysregs::kSbusconSize, &sbuscon, 0},
        {sysregs::kMemconBase, sysregs::kMemconSize, &memcon, 0},
        {Uart::kBase0, Uart::kSize, &uart0, kApb | ClkPower::CLK_UART0},
        {Uart::kBase1, Uart::kSize, &uart1, kApb | ClkPower::CLK_UART1},
        {Ports::kBase, Ports::kSize, &ports, kApb | ClkPower::CLK_GPIO},
        {Watchdog::kBase, Watchdog::kSize, &watchdog, kApb},
        {Adc::kBase, Adc::kSize, &adc, kApb | ClkPower::CLK_ADC},
        {Timers::kBase, Timers::kSize, &timers, kApb | ClkPower::CLK_PWMTIMER},
        {Rtc::kBase, Rtc::kSize, &rtc, kApb | ClkPower::CLK_RTC},
        {ClkPower::kBase, ClkPower::kSize, &clk, 0},
        {Intc::kBase, Intc::kSize, &intc, 0},
        {Lcdc::kBase, Lcdc::kSize, &lcdc, ClkPower::CLK_LCDC},
    };
    for (const Window& w : windows) {
        Device* dev = w.dev;
        // gated_ owns the gate, and the unique_ptr keeps its address fixed when the vector grows.
        if (w.enables) dev = gated_.emplace_back(std::make_unique<GatedDevice>(*w.dev, clk, w.enables)).get();
        mem.map(w.base, w.size, *dev);
    }
    // What each block does while its clock is off (clkpower.h); the watchdog runs on MCLK
    // with no enable of its own, so only SL_IDLE and STOP stop it.
    clk.add_gate_listener([this] {
        timers.set_clock(clk.clocks_on(ClkPower::CLK_PWMTIMER));
        uart0.set_clock(clk.clocks_on(ClkPower::CLK_UART0));
        uart1.set_clock(clk.clocks_on(ClkPower::CLK_UART1));
        adc.set_clock(clk.clocks_on(ClkPower::CLK_ADC));
        lcdc.set_clock(clk.clocks_on(ClkPower::CLK_LCDC));
        watchdog.set_clock(clk.mode() != ClkPower::Mode::Stop && clk.mode() != ClkPower::Mode::SlIdle);
        // Only the CLK_GPIO bit decides here; unlike for the watchdog, the power mode is not
        // asked.
        ports.set_eint4567_clock((clk.state().clkcon & ClkPower::CLK_GPIO) != 0);
    });
    intc.on_request = [this](unsigned bit) { clk.note_request(bit); };

    mem.on_segs_write = [this](uint8_t v) { indicators.segs_write(v); };
    mem.keypad_read = [this](uint32_t offset) -> uint8_t { return keypad ? keypad->latch_read(offset) : 0xFF; };
    lcdc.set_memory_reader([&mem](uint32_t a, void* d, size_t n) { return mem.read_sdram(a, d, n); });
    ports.on_output_change = [this] {
        // The callback does not say which port changed, so both parts read their lines again.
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
    // These two must follow ports.reset(), since they drive the touch and key lines into the
    // ports.
    touch_panel.drive_changed();
    keypad_matrix.reset();
}

}  // namespace sim
