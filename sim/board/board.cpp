#include "board/board.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/board_models.h"
#include "board/monitor.h"
#include "core/memory.h"
#include "cpu/cpu.h"


namespace sim {

extern const uint8_t kMonitorRom[];
extern const size_t kMonitorRomSize;

namespace {

struct ModeInfo {
    EntryMode mode;
    const char* name;
    uint32_t psr;
};
constexpr ModeInfo kModes[] = {
    {EntryMode::Svc, "svc", kModeSvc}, {EntryMode::Irq, "irq", kModeIrq}, {EntryMode::Fiq, "fiq", kModeFiq},
    {EntryMode::Abt, "abt", kModeAbt}, {EntryMode::Und, "und", kModeUnd}, {EntryMode::Usr, "usr", kModeUsr},
    {EntryMode::Sys, "sys", kModeSys},
};

// Names of the handler-table slots, by index (address 0x0C7FFF00 + 4 * index).
constexpr const char* kSlotNames[MON_UNHANDLED_COUNT] = {
    "pISR_RESET", "pISR_UNDEF", "pISR_SWI",    "pISR_PABORT", "pISR_DABORT", "(reserved)",   "pISR_IRQ",
    "pISR_FIQ",   "pISR_ADC",   "pISR_RTC",    "pISR_UTXD1",  "pISR_UTXD0",  "pISR_SIO",     "pISR_IIC",
    "pISR_URXD1", "pISR_URXD0", "pISR_TIMER5", "pISR_TIMER4", "pISR_TIMER3", "pISR_TIMER2",  "pISR_TIMER1",
    "pISR_TIMER0", "pISR_UERR01", "pISR_WDT",  "pISR_BDMA1",  "pISR_BDMA0",  "pISR_ZDMA1",   "pISR_ZDMA0",
    "pISR_TICK",  "pISR_PB",    "pISR_ETHERNET", "pISR_TS",   "pISR_KEYPAD", "pISR_USB",
};

// The monitor's vectored IRQ entries are the interrupt controller's, one per source after
// the eight exception slots.
static_assert(MON_VECTORED_BASE == Intc::kVectoredBase);
static_assert(MON_UNHANDLED_COUNT == 8 + irq::kSources);

// After the core halts, the models run on this long so that what the UART still holds
// reaches the line (a full FIFO at 9600 baud needs about 18 ms).
constexpr ns_t kHaltDrain = 20 * NS_PER_MS;

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace

bool parse_entry_mode(std::string_view text, EntryMode* mode) {
    for (const auto& m : kModes)
        if (text == m.name) {
            *mode = m.mode;
            return true;
        }
    return false;
}

const char* entry_mode_name(EntryMode mode) {
    for (const auto& m : kModes)
        if (m.mode == mode) return m.name;
    return "?";
}

struct Board::Models : BoardModels {
    bool halted = false;
    uint64_t resets = 0;
    uint64_t watchdog_resets = 0;
    ns_t halt_time = 0;
    std::string halt_message;
    StopReason halt_reason = StopReason::FatalHalt;

    explicit Models(EventQueue& ev) : BoardModels(ev) {}
};

Board::Board()
    : mem_(std::make_unique<MemoryMap>()),
      models_(std::make_unique<Models>(events_)),
      screen(models_->screen),
      touch(models_->touch),
      keypad(models_->keypad) {
    if (kMonitorRomSize > MemoryMap::kRomSize) throw std::logic_error("boot monitor larger than the ROM");
    std::memcpy(mem_->rom(), kMonitorRom, kMonitorRomSize);
    Models& m = *models_;
    m.wire(*mem_);
    // The watchdog resets the whole board, the core included.
    m.watchdog.on_reset = [this]() {
        models_->watchdog_resets++;
        restart("watchdog");
    };

    cpu_ = std::make_unique<Cpu>(*mem_, events_, m.intc, m.clk);
    // The cycle model reads the bus timings from the memory controller's registers.
    cpu_->cycle_model().set_memory_controller(m.memcon.state().r);
}

Board::~Board() = default;

bool Board::load_elf(const std::string& path, std::string* err) {
    uint32_t entry = 0;
    if (!mem_->load_elf(path, &entry, err)) return false;
    entry_ = entry;
    loaded_ = true;
    raw_ = false;
    return true;
}

void Board::set_chip(const ChipVariants& v) {
    models_->rtc.set_ticnt_restart(v.ticnt_restart);
    models_->ports.set_floating_high(v.floating_high);
    models_->clk.set_mode_bits_stay(v.idle_bit_stays);
    models_->touch_panel.set_bounce(v.bounce);
    models_->keypad_matrix.set_bounce(v.bounce);
}

bool Board::load_image(const std::string& path, std::optional<uint32_t> load_address, std::string* err) {
    // The format is the file's: an ELF says so in its first bytes.
    char magic[4] = {};
    bool elf = false;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        elf = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7F" "ELF", 4) == 0;
        std::fclose(f);
    }
    const bool bin = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
    if (elf && load_address) {
        *err = path + ": an ELF image says where it loads; --load-address is for a raw image (.bin)";
        return false;
    }
    if (!elf && (bin || load_address)) {
        uint32_t entry = 0;
        if (!mem_->load_raw(path, load_address.value_or(kRawLoadAddress), &entry, err)) return false;
        entry_ = entry;
        loaded_ = true;
        raw_ = true;
        return true;
    }
    if (load_elf(path, err)) return true;
    if (err && err->ends_with(": not an ELF file"))
        *err += " (a raw image for the board's loader is named .bin, or give --load-address)";
    return false;
}

void Board::power_on(EntryMode mode) {
    mode_ = mode;
    models_->watchdog_resets = 0;
    models_->indicators.reset();
    restart("power_on");
    models_->trace_state();
    cpu_->clear_instructions();
}

void Board::reset() { restart("button"); }

void Board::set_trace(TraceSink* trace) {
    models_->set_trace(trace);
    cpu_->set_trace(trace);
}

void Board::restart(const char* cause) {
    Models& m = *models_;
    if (m.trace) m.trace->event(events_.now(), "reset", json_quote(cause));
    m.resets++;
    uint32_t psr = kModeSvc;
    for (const auto& i : kModes)
        if (i.mode == mode_) psr = i.psr;
    psr |= kPsrI | kPsrF;
    // Without an image the monitor enters its own halt loop at the return address.
    uint32_t entry = loaded_ ? entry_ : MON_RETURN_HALT;
    mem_->set_rom_word(MON_PARAM_ENTRY, entry);
    mem_->set_rom_word(MON_PARAM_PSR, psr);
    mem_->reload_image();
    m.reset_chip();
    m.halted = false;
    m.halt_message.clear();
    cpu_->reset();
}

StopReason Board::run_until(ns_t t) {
    Models& m = *models_;
    for (;;) {
        if (!m.halted) {
            Cpu::Result r = cpu_->run_until(t);
            if (r == Cpu::Result::TimeReached) return StopReason::TimeReached;
            if (r == Cpu::Result::Debug) return StopReason::Debug;
            // Stuck, but the watchdog will reset the board: no halt, the models run on (the
            // stuck core runs nothing) until it bites. Without an image a reset comes back to
            // the same halt in the monitor, so that one stays a halt.
            if (loaded_ && watchdog_armed()) {
                if (events_.now() >= t) return StopReason::TimeReached;
                continue;
            }
            note_halt();
            continue;
        }
        // Halted: the models finish what they were doing (the UART's last bytes), then the
        // run stops. A reset meanwhile (the watchdog's) ends the halt.
        ns_t end = m.halt_time + kHaltDrain;
        if (events_.now() >= end) return m.halt_reason;
        if (events_.now() >= t) return StopReason::TimeReached;
        uint64_t resets = m.resets;
        Cpu::Result r = cpu_->run_until(std::min(t, end));
        if (m.resets != resets) {
            m.halted = false;
            if (r == Cpu::Result::Stuck) note_halt();  // the image started over and halted again
        }
        if (r == Cpu::Result::Debug) return StopReason::Debug;  // the image started over and met a breakpoint
    }
}

// The watchdog is counting towards a reset of the board.
bool Board::watchdog_armed() const {
    const Watchdog::State& w = models_->watchdog.state();
    return w.counting && (w.wtcon & 0x21u) == 0x21u;  // timer on, reset on
}

uint64_t Board::watchdog_resets() const { return models_->watchdog_resets; }

// The core is stuck: say why.
void Board::note_halt() {
    Models& m = *models_;
    m.halted = true;
    m.halt_time = events_.now();
    uint32_t pc = cpu_->pc();
    uint32_t mode = cpu_->cpsr() & kModeMask;
    m.halt_reason = StopReason::FatalHalt;
    if (pc == MON_UNDEF_HALT) {
        m.halt_reason = StopReason::Undefined;
        m.halt_message = "undefined instruction at " + hex32(cpu_->reg(UC_ARM_REG_R4)) + " (reported by the boot monitor)";
    } else if (pc >= MON_UNHANDLED_BASE && pc < MON_UNHANDLED_BASE + 4 * MON_UNHANDLED_COUNT) {
        m.halt_message = std::string("no handler installed in ") + kSlotNames[(pc - MON_UNHANDLED_BASE) / 4] +
                         ": the boot monitor halted in " + mode_name(mode) + " mode (lr " +
                         hex32(cpu_->reg(UC_ARM_REG_LR)) + ")";
    } else if (pc == MON_RETURN_HALT) {
        m.halt_message = loaded_ ? std::string("the image's entry function returned; halted in ") + mode_name(mode) +
                                       " mode with interrupts disabled"
                                 : std::string("no image loaded: the boot monitor has nothing to enter");
    } else {
        m.halt_message = std::string("endless loop in ") + mode_name(mode) +
                         " mode with interrupts disabled at " + hex32(pc);
    }
    if (m.trace) m.trace->event(events_.now(), "halt", json_quote(m.halt_message));
}

ns_t Board::now() const { return events_.now(); }
uint64_t Board::instructions() const { return cpu_->instructions(); }
bool Board::halted() const { return models_->halted; }
std::string Board::halt_message() const { return models_->halt_message; }

Indicators& Board::indicators() { return models_->indicators; }
BoardIndicators& Board::board_indicators() { return models_->indicators; }

bool Board::read_sdram(uint32_t addr, void* dst, size_t len) const { return mem_->read_sdram(addr, dst, len); }
bool Board::write_sdram(uint32_t addr, const void* src, size_t len) { return mem_->write_sdram(addr, src, len); }

Intc& Board::intc() { return models_->intc; }
ClkPower& Board::clk() { return models_->clk; }
Rtc& Board::rtc() { return models_->rtc; }
Lcdc& Board::lcdc() { return models_->lcdc; }
Uart& Board::uart0() { return models_->uart0; }
Timers& Board::timers() { return models_->timers; }
Ports& Board::ports() { return models_->ports; }
Watchdog& Board::watchdog() { return models_->watchdog; }
MemoryMap& Board::memory() { return *mem_; }
Cpu& Board::cpu() { return *cpu_; }

}  // namespace sim
