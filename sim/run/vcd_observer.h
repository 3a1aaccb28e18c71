// --vcd FILE: the board's signals as a Value Change Dump (IEEE 1364), for a waveform viewer
// such as GTKWave, written from the same trace events as --events as the run goes.
//
// The timescale is 1 ns, the unit of virtual time, so every event keeps its exact time. The
// signals, in one scope per part of the board:
//   leds     left, right                     1 while lit
//   segs     latch[7:0] as written; a .. g, dp   1 while the segment is lit (the latch is
//            active low)
//   touch    line (the touch line, EINT2), pressed, x[8:0], y[7:0] (the point pressed)
//   keypad   line (the key line, EINT1), keys[15:0] (bit K set while key K is held)
//   uart0    tx, rx: the line levels (1 idle; start bit, data bits LSB first, parity, stop
//            bits at the line's rate); tx_byte[7:0], rx_byte[7:0]: the byte from the end
//            of its start bit to the end of its frame, z in the start bit and between
//            frames (so two equal bytes in a row are two). TX is the UART's own format and rate, RX the
//            terminal's (115200 8N1). Bit edges inside a frame are rounded to the ns.
//   intc     pending[25:0] (INTPND) and one wire per source, by its name (TIMER0, TICK,
//            EINT2 ...), 1 while its request is pending; in_service[25:0] (I_ISPR | F_ISPR:
//            the handlers running); irq, fiq: the lines to the core. The core takes an
//            interrupt the instant its line rises unless it masks it, so these show while
//            an interrupt waits (a line up for no time at all does not show)
//   cpu      idle (1 from the IDLE bit until an interrupt wakes it), halted, reset (an
//            event at each power-on or reset)
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace.h"
#include "run/run.h"

namespace sim {

class VcdWriter : public TraceSink {
public:
    // Writes the header (the `version` line, the scopes and variables) to f at once; f
    // stays the caller's.
    VcdWriter(std::FILE* f, const std::string& version);

    void event(ns_t t, std::string_view source, std::string_view json_value) override;
    // Writes what is still due (the rest of a frame on the line) and a last time stamp at
    // `t` or after, so a viewer shows the run to its end.
    void finish(ns_t t);
    // A write to the file failed.
    bool failed() const { return failed_; }

private:
    struct Var {
        std::string id;
        std::string name;
        unsigned width;
        bool is_event;
        std::string written;  // the value as last written
    };
    int add(const std::string& scope, const std::string& name, unsigned width, bool is_event = false);
    void set(int var, std::string value) { staged_[var] = std::move(value); }
    void set_bits(int var, uint64_t v);
    void advance(ns_t t);
    void write_staged();
    void frame(int line, int byte_var, std::string_view json_value);
    void drop_future(int var);

    std::FILE* f_;
    bool failed_ = false;
    std::vector<Var> vars_;
    std::vector<std::pair<std::string, std::vector<int>>> scopes_;
    ns_t cur_ = 0;
    bool dumped_ = false;                          // the initial values are written
    std::map<int, std::string> staged_;            // changes at cur_
    std::multimap<ns_t, std::pair<int, std::string>> future_;  // a frame's edges still ahead
    uint32_t keys_ = 0;

    int led_left_, led_right_, latch_, seg_[8];
    int touch_line_, pressed_, x_, y_;
    int key_line_, keys_var_;
    int tx_, tx_byte_, rx_, rx_byte_;
    int irq_, fiq_, pending_, in_service_, source_[32];
    int idle_, halted_, reset_;
};

std::unique_ptr<RunObserver> make_vcd_observer(const std::string& path);

}  // namespace sim
