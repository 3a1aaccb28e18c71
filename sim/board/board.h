// The S3CEV40 board: the ARM7TDMI core, the chip's models, the board's parts and the boot
// monitor ROM (the models and parts are wired in board_models.cpp).
//
// Memory map seen by the CPU:
//   0x00000000  boot monitor ROM (our own, see monitor.S)
//   0x01C00000  the chip's special registers, dispatched to the models by the wiring table;
//               an address no model claims is logged as a guest error and reads 0
//   0x02140000  SEGS, the seven-segment latch (byte, write only)
//   0x06000000  the keypad latch window (reads answered by the keypad part, 0xFF without one)
//   0x0C000000  SDRAM, 8 MB
// Any other data access is a data abort; an instruction fetch outside ROM and SDRAM is a
// prefetch abort.
//
// Time is virtual: the run loop executes the CPU up to the next event of the queue, fires the
// events that are due, then takes a pending interrupt. The same image and inputs give the
// same run, instruction for instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chip/variants.h"
#include "core/parts.h"
#include "core/event_queue.h"
#include "core/trace.h"

namespace sim {

class Cpu;
class MemoryMap;
class Intc;
class Lcdc;
class ClkPower;
class Rtc;
class BoardIndicators;
class Timers;
class Ports;
class Uart;
class Watchdog;
struct BoardModels;

// The processor mode in which the boot monitor enters the image.
enum class EntryMode { Svc, Irq, Fiq, Abt, Und, Usr, Sys };
// "svc", "irq", "fiq", "abt", "und", "usr", "sys"; false for anything else.
bool parse_entry_mode(std::string_view text, EntryMode* mode);
const char* entry_mode_name(EntryMode mode);

enum class StopReason {
    TimeReached,  // virtual time reached the requested time
    FatalHalt,    // the CPU is stuck in an exception mode with interrupts off
    Undefined,    // the monitor reported an undefined instruction and halted
    Debug,        // a debugger's breakpoint, watchpoint or step stopped the CPU (Cpu::debug_event)
};

class Board {
    // First, so that the parts' pointers below can refer into the models.
    EventQueue events_;
    std::unique_ptr<MemoryMap> mem_;
    struct Models;
    std::unique_ptr<Models> models_;

public:
    Board();  // builds every model and wires them
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Loads the segments of an ELF image into SDRAM (zero-filling what the file does not
    // hold) and remembers its entry point. False with a message for the user when the file
    // cannot be read, is not a 32-bit little-endian ARM executable, or does not fit SDRAM.
    bool load_elf(const std::string& path, std::string* err);
    // Loads the image the boardsim command is given: an ELF executable (which carries its
    // addresses and symbols), or a raw image as the board's loader takes it (a file that is
    // no ELF and is named .bin, or any file when a load address is given), loaded at the
    // load address (kRawLoadAddress by default) and entered at its first word.
    static constexpr uint32_t kRawLoadAddress = 0x0C100000;
    bool load_image(const std::string& path, std::optional<uint32_t> load_address, std::string* err);
    // The loaded image was a raw one: no symbols, no line table.
    bool raw_image() const { return raw_; }
    uint32_t entry_point() const { return entry_; }

    // The chip's open behaviours (--chip); they hold from the next power_on or reset on.
    void set_chip(const ChipVariants& v);

    // Resets every model and puts the loaded image back into SDRAM as it was loaded; the CPU
    // starts in the boot monitor, which sets up the mode stacks and enters the image at its
    // entry point in `mode`.
    void power_on(EntryMode mode = EntryMode::Svc);
    // A reset of the board (the watchdog's): as power_on, in the mode of the last power_on,
    // so the firmware starts over from its loaded image (its statics zero again).
    void reset();

    // Runs the CPU and the models until virtual time t, or until the firmware halts. A
    // core stuck while the watchdog counts towards a reset is no halt: the watchdog will
    // reset the board, as on the real one.
    StopReason run_until(ns_t t);
    ns_t now() const;
    EventQueue& events() { return events_; }
    uint64_t instructions() const;  // executed since power_on
    bool halted() const;
    // Resets of the board by the watchdog since power_on.
    uint64_t watchdog_resets() const;
    std::string halt_message() const;  // why the run stopped, for the user

    // Where the board tells its events as they happen (null: nowhere): its parts' changes
    // (BoardModels::set_trace), the core's "cpu_idle", "reset" with its cause ("power_on",
    // "watchdog", "button") and "halt" with the message.
    void set_trace(TraceSink* trace);

    // Board parts, null while not fitted (the wiring's own: fitting another here rewires
    // the board, the keypad latch included).
    Screen*& screen;
    TouchInput*& touch;
    KeypadInput*& keypad;
    Indicators& indicators();
    BoardIndicators& board_indicators();

    // SDRAM for models that fetch from it (the LCD controller) and for tests. False when
    // [addr, addr + len) is not inside SDRAM.
    bool read_sdram(uint32_t addr, void* dst, size_t len) const;
    bool write_sdram(uint32_t addr, const void* src, size_t len);

    // The chip's models.
    Intc& intc();
    ClkPower& clk();
    Rtc& rtc();
    Lcdc& lcdc();
    Uart& uart0();
    Timers& timers();
    Ports& ports();
    Watchdog& watchdog();

    MemoryMap& memory();
    Cpu& cpu();

private:
    void note_halt();
    void restart(const char* cause);
    bool watchdog_armed() const;
    std::unique_ptr<Cpu> cpu_;
    uint32_t entry_ = 0;
    bool loaded_ = false;
    bool raw_ = false;
    EntryMode mode_ = EntryMode::Svc;
};

}  // namespace sim
