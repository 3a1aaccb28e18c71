/*
 * Answers GDB's commands against the board and decides when the CPU is held. Bytes enter through
 * receive(), become packets, and each goes through handle() to the registers, memory, breakpoints
 * or run control. A resume command gets no answer at once: its reply is the next stop, which
 * board_stopped(), an interrupt or run_ended() sends. holding_ says that the CPU must not run,
 * running_ that GDB is waiting for a stop reply; packets that arrive while the CPU is not held are
 * queued in pending_ and handled at the next stop.
 */
#include "gdb/stub.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "board/board.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace sim::gdb {

namespace {

// Indexed by GDB's register number, 0 to 15.
constexpr int kCoreRegs[16] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,
};
constexpr unsigned kPcReg = 15;
constexpr unsigned kCpsrReg = 25;  // GDB's number for cpsr on ARM
constexpr unsigned kSpsrReg = 26;
// Fixes the length of the g and G packets: 18 words of 8 digits, 144 in all. It must agree with
// the registers listed in kTargetXml.
constexpr unsigned kWordsInG = 18;  // r0-r15, cpsr, spsr

// GDB's signal numbers.
constexpr int kSigInt = 2;
constexpr int kSigIll = 4;
constexpr int kSigTrap = 5;
constexpr int kSigAbrt = 6;
constexpr int kSigSegv = 11;

// A register without a regnum takes the number after the one before it, so r1 to pc are 1 to 15.
// The explicit 25 and 26 must match kCpsrReg and kSpsrReg. The document is sent in chunks by
// query().
const char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>armv4t</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\" regnum=\"0\"/>\n"
    "    <reg name=\"r1\" bitsize=\"32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\"/>\n"
    "    <reg name=\"r5\" bitsize=\"32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\"/>\n"
    "    <reg name=\"r7\" bitsize=\"32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\"/>\n"
    "    <reg name=\"r11\" bitsize=\"32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
    "  </feature>\n"
    "  <feature name=\"org.boardsim.arm.exception\">\n"
    "    <reg name=\"spsr\" bitsize=\"32\" regnum=\"26\" group=\"general\"/>\n"
    "  </feature>\n"
    "</target>\n";

const char kMonitorHelp[] =
    "monitor commands of boardsim:\n"
    "  monitor reset   reset the board; the CPU is held at the boot monitor's first instruction\n"
    "  monitor time    virtual time and instructions executed\n"
    "  monitor help    this list\n";

// The mask keeps the result at two digits, so it fits the buffer whatever the value.
std::string hex2(int v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", v & 0xFF);
    return b;
}

std::string hex_addr(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// "A,B" as two hex numbers.
bool two_numbers(std::string_view s, uint64_t* a, uint64_t* b) {
    size_t comma = s.find(',');
    return comma != std::string_view::npos && parse_hex(s.substr(0, comma), a) && parse_hex(s.substr(comma + 1), b);
}

// Numbers are parsed as 64 bits; one beyond the 32-bit address space is to be refused, not cut
// short.
bool address(uint64_t v) { return v <= 0xFFFFFFFFu; }

}  // namespace

const char* Stub::target_xml() { return kTargetXml; }

Stub::Stub(Board& board, Send send) : board_(board), send_(std::move(send)) {}

// Starts a connection from a known state: the CPU held, acknowledgements on, and nothing left of
// an earlier debugger's packets or step. The stop reply is prepared here because GDB asks for it
// with `?`, without having resumed anything.
void Stub::attach() {
    attached_ = true;
    holding_ = true;
    running_ = false;
    no_ack_ = false;
    close_ = false;
    killed_ = false;
    gdb_swbreak_ = false;
    reader_.reset();
    pending_.clear();
    board_.cpu().cancel_step();
    int sig = kSigTrap;
    // A board that had already halted shows the halt's signal instead of a plain trap.
    if (board_.halted()) sig = halt_signal();
    last_stop_ = "T" + hex2(sig) + expedited();
}

// Breakpoints and watchpoints go too, so that the CPU does not stop for a debugger that has left.
// close_ and killed_ are kept, because the server reads them afterwards to end the connection.
void Stub::detach() {
    board_.cpu().clear_debug_points();
    attached_ = false;
    holding_ = false;
    running_ = false;
    pending_.clear();
}

// ---- bytes and packets -----------------------------------------------------------------

void Stub::receive(std::string_view bytes) {
    using K = PacketReader::Event::Kind;
    events_.clear();
    reader_.feed(bytes, events_);
    for (auto& e : events_) {
        // After a detach or kill, whatever else came in the same read is dropped.
        if (close_) return;
        switch (e.kind) {
        case K::Packet:
            // The acknowledgement goes out before the packet is handled, so it precedes the reply.
            if (!no_ack_) send_("+");
            on_packet(e.payload);
            break;
        case K::TooLong:
            // Acknowledged although refused: a `-` would only bring the same oversized packet
            // again.
            if (!no_ack_) send_("+");
            reply("E02");
            break;
        case K::Bad:
            if (!no_ack_) send_("-");
            break;
        case K::Nack:
            // Sends the kept frame again without running the command a second time.
            if (!last_sent_.empty()) send_(last_sent_);
            break;
        case K::Ack:
            break;
        case K::Interrupt:
            // With the CPU already stopped there is no resume to answer, and the interrupt is
            // ignored. The step is cancelled so that one still outstanding does not carry over to
            // the next resume.
            if (attached_ && running_) {
                board_.cpu().cancel_step();
                stop_with("T" + hex2(kSigInt) + expedited());
            }
            break;
        }
    }
}

void Stub::on_packet(const std::string& p) {
    // All-stop: a packet that comes while the CPU runs waits for the next stop.
    if (!holding_) {
        pending_.push_back(p);
        return;
    }
    // No value means there is nothing to send now: the reply has already gone, or it will be the
    // next stop.
    std::optional<std::string> r = handle(p);
    if (r) reply(*r);
}

void Stub::reply(std::string_view payload) {
    // Kept in its framed form for a `-` from GDB.
    last_sent_ = frame(payload);
    send_(last_sent_);
}

std::optional<std::string> Stub::handle(const std::string& p) {
    // Also protects the substr(1) below, which throws on an empty string. An empty reply is the
    // protocol's way to say "not supported".
    if (p.empty()) return "";
    std::string_view args = std::string_view(p).substr(1);
    switch (p[0]) {
    case '?': return last_stop_;
    case 'g': return read_registers();
    case 'G': return write_registers(args);
    case 'p': {
        uint64_t n;
        uint32_t v;
        // The range is tested on the 64-bit number, before the cast: 0x100000001 would otherwise
        // turn into register 1.
        if (!parse_hex(args, &n) || n > 0xFFFF || !read_register(static_cast<unsigned>(n), &v)) return "E01";
        return word_hex(v);
    }
    case 'P': {
        size_t eq = args.find('=');
        uint64_t n;
        uint32_t v;
        if (eq == std::string_view::npos || !parse_hex(args.substr(0, eq), &n) || n > 0xFFFF ||
            !hex_word(args.substr(eq + 1), &v) || !write_register(static_cast<unsigned>(n), v))
            return "E01";
        return "OK";
    }
    case 'm': return read_memory(args);
    case 'M': return write_memory(args, false);
    case 'X': return write_memory(args, true);
    case 'c':
    case 's':
    case 'C':
    case 'S':
    case 'v': return resume_or_v(p);
    case 'Z': return breakpoint(p, true);
    case 'z': return breakpoint(p, false);
    case 'Q':
        if (p == "QStartNoAckMode") {
            reply("OK");  // still acknowledged; from here on nothing is
            no_ack_ = true;
            return std::nullopt;
        }
        return "";
    case 'q': return query(p);
    case 'H': return "OK";  // one thread: any thread is it
    case 'T': return "OK";
    case 'D':
        // The reply is queued first; the server closes the connection only once its buffer is
        // empty.
        reply("OK");
        close_ = true;
        detach();
        return std::nullopt;
    case 'k': kill(); return std::nullopt;
    default: return "";  // not supported
    }
}

// The flags are set before the callback, so that the server finds them whatever on_kill does.
// detach() does not reset them.
void Stub::kill() {
    close_ = true;
    killed_ = true;
    detach();
    if (on_kill) on_kill();
}

// ---- stops -----------------------------------------------------------------------------

std::string Stub::expedited() {
    Cpu& cpu = board_.cpu();
    // Register numbers are in hex, values in target byte order: a pc of 0x8000 is sent as
    // "f:00800000;", and cpsr follows under "19". GDB gets both without a further request.
    return hex_addr(kPcReg) + ":" + word_hex(cpu.pc()) + ";" + hex_addr(kCpsrReg) + ":" + word_hex(cpu.cpsr()) +
           ";";
}

// A halt in an exception mode: an undefined instruction is SIGILL, an abort SIGSEGV, any
// other fatal handler (an unexpected interrupt, SWI) SIGABRT.
int Stub::halt_signal() {
    uint32_t mode = board_.cpu().cpsr() & 0x1F;
    if (mode == kModeUnd) return kSigIll;
    if (mode == kModeAbt) return kSigSegv;
    return kSigAbrt;
}

// Records the stop for a later `?` and sends it only if a resume is waiting for its answer. Then
// it handles the packets that came while the CPU ran.
void Stub::stop_with(const std::string& r) {
    last_stop_ = r;
    holding_ = true;
    if (running_) {
        running_ = false;
        reply(r);
    }
    // The tests are made again after each packet, because any of them may resume the CPU or end
    // the connection. After a resume the remaining ones wait for the next stop.
    while (holding_ && !close_ && !pending_.empty()) {
        std::string p = std::move(pending_.front());
        pending_.pop_front();
        on_packet(p);
    }
}

bool Stub::board_stopped(StopReason why) {
    // False leaves the stop to the caller, as in a run without a debugger.
    if (!attached_) return false;
    if (why == StopReason::Debug) {
        const Cpu::DebugEvent& e = board_.cpu().debug_event();
        std::string r = "T" + hex2(kSigTrap);
        // The reason is named only if GDB announced swbreak+ in qSupported; otherwise it is a
        // plain T05 with the registers.
        if (e.kind == Cpu::DebugEvent::Kind::Breakpoint && gdb_swbreak_) {
            r += e.software ? "swbreak:;" : "hwbreak:;";
        } else if (e.kind == Cpu::DebugEvent::Kind::Watchpoint) {
            // A write to a watched address 0xc000100 gives "T05watch:c000100;" followed by the
            // registers.
            r += e.watch == Cpu::Watch::Write ? "watch:" : e.watch == Cpu::Watch::Read ? "rwatch:" : "awatch:";
            r += hex_addr(e.data_addr) + ";";
        }
        stop_with(r + expedited());
        return true;
    }
    // The console text is an O packet, which GDB accepts only while it waits for a stop, hence the
    // test of running_. It must go before stop_with(), which ends that wait.
    if (why == StopReason::FatalHalt || why == StopReason::Undefined) {
        // Said on GDB's console, then the stop with the faulting state.
        if (running_) reply("O" + to_hex("boardsim: the firmware halted: " + board_.halt_message() + "\n"));
        stop_with("T" + hex2(halt_signal()) + expedited());
        return true;
    }
    return false;
}

void Stub::run_ended(int status) {
    // Only a pending resume can be answered with an exit. The status is cut to its low byte by
    // hex2().
    if (attached_ && running_) reply("W" + hex2(status));
    running_ = false;
}

// ---- run control -----------------------------------------------------------------------

void Stub::resume(bool step) {
    Cpu& cpu = board_.cpu();
    cpu.resume_from_debug();
    if (step) cpu.request_step();
    // From here on packets are queued instead of handled, and the resume stays unanswered until
    // stop_with() or run_ended().
    holding_ = false;
    running_ = true;
}

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR], and the v packets (vCont, vKill...).
std::optional<std::string> Stub::resume_or_v(const std::string& p) {
    std::string_view rest = std::string_view(p).substr(1);
    bool step = false;
    std::string_view addr;
    char c = p[0];
    if (c == 'v') {
        if (p == "vCont?") return "vCont;c;C;s;S";
        if (p.rfind("vKill", 0) == 0) {
            // The OK is sent before kill(), which detaches and calls on_kill.
            reply("OK");
            kill();
            return std::nullopt;
        }
        if (p.rfind("vCont;", 0) != 0) return "";  // vMustReplyEmpty, vRun, vFile...
        // One thread: the first action is the one for it. "c", "s", "C sig", "S sig",
        // each maybe with ":thread".
        std::string_view a = std::string_view(p).substr(6);
        // Cuts at the next action, then at the thread: "vCont;s:1;c" leaves "s:1;c", then "s:1",
        // then "s".
        a = a.substr(0, a.find(';'));
        a = a.substr(0, a.find(':'));
        if (a.empty()) return "E01";
        if (a[0] == 'c' || a[0] == 'C')
            step = false;
        else if (a[0] == 's' || a[0] == 'S')
            step = true;
        else
            return "E01";
        uint64_t sig;
        // The signal number is checked for its form and then discarded.
        if ((a[0] == 'C' || a[0] == 'S') && !parse_hex(a.substr(1), &sig)) return "E01";
        // Without a signal the action is a single letter; anything after it is malformed.
        if ((a[0] == 'c' || a[0] == 's') && a.size() != 1) return "E01";
        resume(step);
        return std::nullopt;
    }
    step = c == 's' || c == 'S';
    if (c == 'C' || c == 'S') {
        // The signal is not delivered (a bare-metal core has none); only the address counts.
        size_t semi = rest.find(';');
        uint64_t sig;
        // With no semicolon the substr takes everything as the signal. "C05;8000" gives signal 5
        // and address "8000".
        if (!parse_hex(rest.substr(0, semi), &sig)) return "E01";
        addr = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    } else {
        addr = rest;
    }
    if (!addr.empty()) {
        uint64_t a;
        // A bad address returns before the PC is set and before the resume, so the CPU stays held
        // where it was.
        if (!parse_hex(addr, &a) || !address(a)) return "E01";
        board_.cpu().set_reg(UC_ARM_REG_PC, static_cast<uint32_t>(a));
    }
    resume(step);
    return std::nullopt;
}

// Z0/z0 software breakpoints (kind 4 in ARM code, 2 in Thumb; the CPU puts an undefined
// instruction there), Z1/z1 hardware breakpoints (a code hook), Z2 write, Z3 read and Z4
// access watchpoints: "Ztype,addr,kind-or-length".
std::string Stub::breakpoint(const std::string& p, bool insert) {
    std::string_view a = std::string_view(p).substr(1);
    size_t c1 = a.find(',');
    // The type is one character, so the comma must be at index 1. A type outside 0 to 4 is "not
    // supported" (empty), a misplaced comma an error. a[0] is read only once the comma's place
    // shows that it exists.
    if (c1 != 1 || a[0] < '0' || a[0] > '4') return c1 == 1 ? "" : "E01";
    int type = a[0] - '0';
    std::string_view rest = a.substr(2);
    rest = rest.substr(0, rest.find(';'));  // conditions and commands are not supported
    uint64_t addr, len;
    // The length is bounded as well, since it is narrowed to 32 bits below.
    if (!two_numbers(rest, &addr, &len) || !address(addr) || len > 0xFFFFFFFFu) return "E01";
    uint32_t at = static_cast<uint32_t>(addr);
    Cpu& cpu = board_.cpu();
    if (type == 0) {
        if (!insert) {
            cpu.remove_sw_breakpoint(at);
            return "OK";
        }
        // The CPU may refuse the address or the kind; GDB then reports that it could not insert
        // the breakpoint.
        return cpu.add_sw_breakpoint(at, static_cast<unsigned>(len)) ? "OK" : "E01";
    }
    if (type == 1) {
        if (insert)
            cpu.add_breakpoint(at);
        else
            cpu.remove_breakpoint(at);
        return "OK";
    }
    Cpu::Watch kind = type == 2 ? Cpu::Watch::Write : type == 3 ? Cpu::Watch::Read : Cpu::Watch::Access;
    if (!insert) {
        cpu.remove_watchpoint(at, static_cast<uint32_t>(len), kind);
        return "OK";
    }
    // Only SDRAM can be watched.
    return cpu.add_watchpoint(at, static_cast<uint32_t>(len), kind) ? "OK" : "E01";
}

// ---- registers -------------------------------------------------------------------------

bool Stub::read_register(unsigned n, uint32_t* v) {
    Cpu& cpu = board_.cpu();
    if (n < 16) {
        *v = n == kPcReg ? cpu.pc() : cpu.reg(kCoreRegs[n]);
        return true;
    }
    if (n == kCpsrReg) {
        *v = cpu.cpsr();
        return true;
    }
    if (n == kSpsrReg) {
        // User and system mode have no SPSR. It reads as 0 there instead of failing, so the g
        // packet keeps its fixed length.
        uint32_t mode = cpu.cpsr() & 0x1F;
        *v = mode == kModeUsr || mode == kModeSys ? 0 : cpu.reg(UC_ARM_REG_SPSR);
        return true;
    }
    return false;
}

// False means an unknown number or a refused mode, and the caller answers E01.
bool Stub::write_register(unsigned n, uint32_t v) {
    Cpu& cpu = board_.cpu();
    if (n < 16) {
        cpu.set_reg(kCoreRegs[n], v);
        return true;
    }
    if (n == kCpsrReg) {
        // Only the core's seven modes: another mode field is unpredictable on the ARM7TDMI.
        uint32_t mode = v & 0x1F;
        if (mode != kModeUsr && mode != kModeFiq && mode != kModeIrq && mode != kModeSvc && mode != kModeAbt &&
            mode != kModeUnd && mode != kModeSys)
            return false;
        cpu.set_reg(UC_ARM_REG_CPSR, v);  // a new mode brings in its banked registers
        return true;
    }
    if (n == kSpsrReg) {
        uint32_t mode = cpu.cpsr() & 0x1F;
        // Without an SPSR the value is dropped but the write still counts as done, so that GDB can
        // write back the 0 it read.
        if (mode != kModeUsr && mode != kModeSys) cpu.set_reg(UC_ARM_REG_SPSR, v);
        return true;
    }
    return false;
}

// The order, r0 to r15, then cpsr, then spsr, is the one write_registers() takes apart.
std::string Stub::read_registers() {
    std::string out;
    for (unsigned n = 0; n < 16; n++) {
        uint32_t v = 0;
        read_register(n, &v);
        out += word_hex(v);
    }
    uint32_t v = 0;
    read_register(kCpsrReg, &v);
    out += word_hex(v);
    read_register(kSpsrReg, &v);
    out += word_hex(v);
    return out;
}

std::string Stub::write_registers(std::string_view hex) {
    if (hex.size() != kWordsInG * 8) return "E01";
    // Every word is decoded before the first is written, so a bad digit leaves the registers
    // untouched. A refused CPSR does too, as it is written first.
    uint32_t w[kWordsInG];
    for (unsigned i = 0; i < kWordsInG; i++)
        if (!hex_word(hex.substr(i * 8, 8), &w[i])) return "E01";
    // CPSR first: its mode decides which bank r13 and r14 (and SPSR) go to.
    if (!write_register(kCpsrReg, w[16])) return "E01";
    for (unsigned n = 0; n < 16; n++) write_register(n, w[n]);
    // w[17] goes to the SPSR of the mode that the new CPSR selected.
    write_register(kSpsrReg, w[17]);
    return "OK";
}

// ---- memory ----------------------------------------------------------------------------

namespace {

// The widest aligned access (4, 2 or 1 bytes) at addr that stays within n bytes.
unsigned access_size(uint32_t addr, uint64_t n) {
    // Six bytes from an address ending in 2 are taken as 2 bytes there and then 4 at the next word
    // boundary.
    if ((addr & 3) == 0 && n >= 4) return 4;
    if ((addr & 1) == 0 && n >= 2) return 2;
    return 1;
}

// The end of the memory region holding addr (ROM, SDRAM), or 0 for a register window.
uint64_t memory_end(MemoryMap::Region r) {
    // Added in 64 bits, so that a region ending at the top of the address space would not wrap to
    // 0, which stands for "not memory".
    if (r == MemoryMap::Region::Rom) return uint64_t(MemoryMap::kRomBase) + MemoryMap::kRomSize;
    if (r == MemoryMap::Region::Sdram) return uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize;
    return 0;
}

}  // namespace

// m ADDR,LENGTH: ROM and SDRAM as memory; the chip's registers (those a model answers) and
// the keypad latch through the models, in the widest aligned accesses, as the CPU would.
// A read that reaches something else stops there; nothing readable at all is E01.
std::string Stub::read_memory(std::string_view args) {
    uint64_t addr, len;
    if (!two_numbers(args, &addr, &len) || !address(addr)) return "E01";
    // Each byte becomes two digits, so at most 0x2000 bytes fit the 0x4000 of a packet. GDB takes
    // a shorter answer than it asked for and reads on from there.
    len = std::min<uint64_t>(len, kMaxPacket / 2);
    MemoryMap& mem = board_.memory();
    std::string out;
    uint64_t a = addr, end = addr + len;
    // The second test stops at the top of the address space; the cast below would otherwise wrap
    // round to address 0.
    while (a < end && a <= 0xFFFFFFFFu) {
        uint32_t at = static_cast<uint32_t>(a);
        MemoryMap::Region r = MemoryMap::region_of(at);
        if (uint64_t e = memory_end(r)) {
            // Copies up to the end of the request or of the region, whichever is nearer; the next
            // round looks up the region again.
            uint64_t n = std::min(end, e) - a;
            const uint8_t* base = r == MemoryMap::Region::Rom ? mem.rom() + (at - MemoryMap::kRomBase)
                                                              : mem.sdram() + (at - MemoryMap::kSdramBase);
            out.append(reinterpret_cast<const char*>(base), n);
            a += n;
            continue;
        }
        bool readable = (r == MemoryMap::Region::Sfr && mem.claimed(at)) || r == MemoryMap::Region::Keypad;
        if (!readable) break;
        unsigned size = access_size(at, end - a);
        uint32_t v = 0;
        if (!mem.read(at, size, &v)) break;
        // Low byte first, so that registers appear in the same byte order as memory.
        for (unsigned i = 0; i < size; i++) out += static_cast<char>(v >> (8 * i));
        a += size;
    }
    if (out.empty() && len > 0) return "E01";
    // The loop stops at an unreadable address and never skips one, so the buffer holds consecutive
    // bytes from addr and offsets in it match addresses.
    board_.cpu().hide_sw_breakpoints(static_cast<uint32_t>(addr), reinterpret_cast<uint8_t*>(out.data()), out.size());
    return to_hex(out);
}

// M ADDR,LENGTH:HEX and X ADDR,LENGTH:BINARY. SDRAM is written as memory, the registers
// through the models; the ROM is read-only, and a write that reaches it or anything
// unmapped is refused whole (E01) before any byte is written.
std::string Stub::write_memory(std::string_view args, bool binary) {
    // The first colon is the separator: address and length hold none, while binary data after it
    // may.
    size_t colon = args.find(':');
    uint64_t addr, len;
    if (colon == std::string_view::npos || !two_numbers(args.substr(0, colon), &addr, &len) || !address(addr))
        return "E01";
    std::string data;
    if (binary)
        data = args.substr(colon + 1);
    else if (!from_hex(args.substr(colon + 1), &data))
        return "E01";
    // Comparing with the received size first bounds len, so the sum cannot overflow 64 bits.
    if (data.size() != len || addr + len > 0x100000000ull) return "E01";
    // GDB sends an X packet of length 0 to find out whether binary writes are supported, and takes
    // OK as yes.
    if (len == 0) return "OK";
    MemoryMap& mem = board_.memory();
    // Each byte is checked in a pass of its own, because a range may run from one region into
    // another. The keypad latch, readable in read_memory(), is not writable here.
    for (uint64_t a = addr; a < addr + len; a++) {
        uint32_t at = static_cast<uint32_t>(a);
        MemoryMap::Region r = MemoryMap::region_of(at);
        bool writable = r == MemoryMap::Region::Sdram || r == MemoryMap::Region::Segs ||
                        (r == MemoryMap::Region::Sfr && mem.claimed(at));
        if (!writable) return "E01";
    }
    uint64_t a = addr, end = addr + len;
    while (a < end) {
        uint32_t at = static_cast<uint32_t>(a);
        MemoryMap::Region r = MemoryMap::region_of(at);
        if (r == MemoryMap::Region::Sdram) {
            uint64_t n = std::min(end, memory_end(r)) - a;
            mem.write_sdram(at, data.data() + (a - addr), n);
            // The bytes went to memory without the CPU storing them, so it is told which range
            // changed.
            board_.cpu().debugger_wrote(at, static_cast<uint32_t>(n));
            a += n;
            continue;
        }
        unsigned size = access_size(at, end - a);
        uint32_t v = 0;
        // Bytes 78 56 34 12 make 0x12345678. The cast to uint8_t keeps a byte of 0x80 or more from
        // being sign-extended over the others.
        for (unsigned i = 0; i < size; i++) v |= uint32_t(static_cast<uint8_t>(data[a - addr + i])) << (8 * i);
        mem.write(at, v, size);
        a += size;
    }
    return "OK";
}

// ---- queries and monitor commands ------------------------------------------------------

std::string Stub::query(const std::string& p) {
    if (p.rfind("qSupported", 0) == 0) {
        // Set on each qSupported, and read in board_stopped() when a breakpoint is reported.
        gdb_swbreak_ = p.find("swbreak+") != std::string::npos;
        char b[160];
        std::snprintf(b, sizeof b,
                      "PacketSize=%zx;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+;vContSupported+",
                      kMaxPacket);
        return b;
    }
    const std::string features = "qXfer:features:read:";
    if (p.rfind(features, 0) == 0) {
        // What remains is "target.xml:OFFSET,LENGTH", both numbers in hex.
        std::string_view rest = std::string_view(p).substr(features.size());
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return "E01";
        if (rest.substr(0, colon) != "target.xml") return "E00";
        uint64_t off, len;
        if (!two_numbers(rest.substr(colon + 1), &off, &len)) return "E01";
        std::string_view xml = kTargetXml;
        // `l` marks the last chunk and `m` says that more follows. An offset at or past the end
        // gets an empty last chunk, which also keeps the substr below from throwing.
        if (off >= xml.size()) return "l";
        // Escaping may double a byte: keep the chunk within the packet size.
        std::string_view chunk = xml.substr(off, std::min<uint64_t>(len, kMaxPacket / 2));
        return (off + chunk.size() >= xml.size() ? "l" : "m") + std::string(chunk);
    }
    if (p == "qAttached") return "1";  // quitting GDB detaches and leaves the board running
    if (p.rfind("qRcmd,", 0) == 0) {
        std::string cmd;
        if (!from_hex(std::string_view(p).substr(6), &cmd)) return "E01";
        std::string out = monitor(cmd);
        // An empty reply would mean "not supported", so a command without output answers OK.
        return out.empty() ? "OK" : to_hex(out);
    }
    if (p.rfind("qSymbol", 0) == 0) return "OK";  // no symbols wanted
    return "";
}

std::string Stub::monitor(const std::string& line) {
    std::string cmd = line;
    while (!cmd.empty() && (cmd.back() == ' ' || cmd.back() == '\n')) cmd.pop_back();
    while (!cmd.empty() && cmd.front() == ' ') cmd.erase(0, 1);
    // An empty command line gets the help text as well.
    if (cmd == "help" || cmd.empty()) return kMonitorHelp;
    if (cmd == "reset") {
        board_.reset();
        // The stop reply still described the CPU before the reset; it is rebuilt so that `?` shows
        // the new pc. Nothing here changes holding_, and since commands are handled only while the
        // CPU is held, it stays held.
        last_stop_ = "T" + hex2(kSigTrap) + expedited();
        char b[160];
        std::snprintf(b, sizeof b,
                      "the board is reset; the CPU is held at 0x%08x, the boot monitor's first instruction\n"
                      "(GDB shows the new registers after: maintenance flush register-cache)\n",
                      board_.cpu().pc());
        return b;
    }
    if (cmd == "time") {
        char b[160];
        ns_t t = board_.now();
        // The fraction is padded to nine digits: 1500000000 ns prints as 1.500000000 s.
        std::snprintf(b, sizeof b, "virtual time %" PRIu64 ".%09" PRIu64 " s, %" PRIu64 " instructions\n",
                      static_cast<uint64_t>(t / NS_PER_S), static_cast<uint64_t>(t % NS_PER_S),
                      static_cast<uint64_t>(board_.instructions()));
        return b;
    }
    return "unknown monitor command '" + cmd + "' (monitor help lists them)\n";
}

}  // namespace sim::gdb
