#include "cpu/arm7tdmi.h"

#include <algorithm>

namespace sim {

bool condition_passed(uint32_t cond, uint32_t cpsr) {
    bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond & 15) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return true;
    default: return false;  // NV: never
    }
}

bool arm_undefined_on_core(uint32_t insn) {
    if ((insn >> 28) == 0xF) return false;  // the unconditional space: Unicorn refuses it itself
    return ((insn >> 24) & 0xF) == 0xE ||   // CDP, MRC, MCR
           ((insn >> 25) & 0x7) == 0x6;     // LDC, STC (MCRR, MRRC)
}

bool arm_stores_pc(uint32_t insn) {
    if ((insn >> 28) == 0xF) return false;
    if ((insn & 0x0C100000) == 0x04000000 && !((insn & 0x02000010) == 0x02000010))  // STR, STRB
        return ((insn >> 12) & 15) == 15;
    return (insn & 0x0E108000) == 0x08008000;  // STM with PC in the list
}

ThumbOddity thumb_oddity(uint16_t hw, uint16_t next) {
    switch (hw >> 8) {
    case 0xB1: case 0xB3: case 0xB9: case 0xBB:  // CBZ, CBNZ
    case 0xBF:                                   // IT, NOP, YIELD, WFE, WFI, SEV
        return ThumbOddity::Undefined;
    default: break;
    }
    if ((hw >> 11) == 0x1E && (next >> 11) == 0x1D) return ThumbOddity::BlxPair;
    return ThumbOddity::None;
}

namespace {

// The offset of a single data transfer with a register offset: Rm shifted by an immediate.
uint32_t shifted_offset(uint32_t insn, const uint32_t r[16], uint32_t cpsr) {
    uint32_t rm = r[insn & 15];
    unsigned amount = (insn >> 7) & 31;
    switch ((insn >> 5) & 3) {
    case 0: return rm << amount;
    case 1: return amount ? rm >> amount : 0;
    case 2: return amount ? static_cast<uint32_t>(static_cast<int32_t>(rm) >> amount) : (rm & 0x80000000u ? ~0u : 0);
    default:
        if (amount) return (rm >> amount) | (rm << (32 - amount));
        return ((cpsr >> 29 & 1) << 31) | (rm >> 1);  // RRX
    }
}

unsigned count_bits(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v)); }

}  // namespace

int abort_writeback(uint32_t insn, bool thumb, const uint32_t r[16], uint32_t cpsr, uint32_t* value) {
    if (thumb) {
        uint32_t hw = insn & 0xFFFF;
        if ((hw >> 12) == 0xC) {  // LDMIA / STMIA Rb!, {list}
            int rb = (hw >> 8) & 7;
            *value = r[rb] + 4 * count_bits(hw & 0xFF);
            return rb;
        }
        if ((hw & 0xF600) == 0xB400) {  // PUSH / POP {list [, LR | PC]}
            uint32_t n = 4 * (count_bits(hw & 0xFF) + ((hw >> 8) & 1));
            *value = (hw & 0x0800) ? r[13] + n : r[13] - n;
            return 13;
        }
        return -1;
    }
    int rn = (insn >> 16) & 15;
    bool up = insn & (1u << 23);
    bool wb = !(insn & (1u << 24)) || (insn & (1u << 21));  // post-indexed, or pre-indexed with !
    uint32_t off;
    if ((insn & 0x0C000000) == 0x04000000) {  // LDR, STR, LDRB, STRB
        off = (insn & (1u << 25)) ? shifted_offset(insn, r, cpsr) : insn & 0xFFF;
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {  // LDRH, STRH, LDRSB, LDRSH
        off = (insn & (1u << 22)) ? ((insn >> 4) & 0xF0) | (insn & 0xF) : r[insn & 15];
    } else if ((insn & 0x0E000000) == 0x08000000) {  // LDM, STM
        wb = insn & (1u << 21);
        off = 4 * count_bits(insn & 0xFFFF);
    } else {
        return -1;  // SWP and the rest: no writeback
    }
    if (!wb || rn == 15) return -1;
    *value = up ? r[rn] + off : r[rn] - off;
    return rn;
}

CodeScan::CodeScan(uint32_t rom_base, uint32_t rom_size, uint32_t ram_base, uint32_t ram_size)
    : rom_{rom_base, rom_size, std::vector<uint64_t>((rom_size / 2 + 63) / 64)},
      ram_{ram_base, ram_size, std::vector<uint64_t>((ram_size / 2 + 63) / 64)} {}

CodeScan::Area* CodeScan::area_of(uint32_t addr) {
    if (addr - rom_.base < rom_.size) return &rom_;
    if (addr - ram_.base < ram_.size) return &ram_;
    return nullptr;
}

const CodeScan::Area* CodeScan::area_of(uint32_t addr) const { return const_cast<CodeScan*>(this)->area_of(addr); }

bool CodeScan::covered(uint32_t addr, uint32_t size) const {
    const Area* a = area_of(addr);
    if (!a || size == 0) return true;
    uint64_t first = (addr - a->base) / 2;
    uint64_t last = std::min<uint64_t>(uint64_t(addr - a->base) + size, a->size) / 2;  // exclusive
    for (uint64_t i = first; i < last;) {
        uint64_t w = a->bits[i / 64];
        unsigned lo = i % 64;
        unsigned n = static_cast<unsigned>(std::min<uint64_t>(64 - lo, last - i));
        uint64_t mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << lo;
        if ((w & mask) != mask) return false;
        i += n;
    }
    return true;
}

void CodeScan::mark(uint32_t addr, uint32_t size) {
    Area* a = area_of(addr);
    if (!a) return;
    uint64_t last = std::min<uint64_t>(uint64_t(addr - a->base) + size, a->size) / 2;
    for (uint64_t i = (addr - a->base) / 2; i < last; i++) a->bits[i / 64] |= 1ull << (i % 64);
}

void CodeScan::forget(uint32_t addr, uint64_t len) {
    for (Recent& r : recent_) r = Recent{};
    for (Area* a : {&rom_, &ram_}) {
        uint64_t lo = std::max<uint64_t>(addr, a->base), hi = std::min<uint64_t>(uint64_t(addr) + len, uint64_t(a->base) + a->size);
        for (uint64_t i = (lo - a->base) / 2; lo < hi && i < (hi - a->base + 1) / 2; i++) a->bits[i / 64] &= ~(1ull << (i % 64));
    }
}

}  // namespace sim

// ---- the core's side of it ---------------------------------------------------------------

#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>

#include "chip/clkpower.h"
#include "core/log.h"
#include "core/memory.h"
#include "cpu/cpu.h"

namespace sim {

namespace {

// Unicorn's ids of r0..r15.
constexpr int kRegIds[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                             UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                             UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

// BL's first half: LR = its address + 4 + its 11-bit offset, signed, shifted up by 12.
uint32_t bl_prefix_lr(uint32_t addr, uint16_t hw) {
    int32_t off = static_cast<int32_t>(static_cast<uint32_t>(hw & 0x7FF) << 21) >> 9;
    return addr + 4 + static_cast<uint32_t>(off);
}

}  // namespace

// A block entered for the first time: every instruction in it that the core lacks gets a
// code hook. The hooks can only be put in while the core is not running, and the block is
// translated again with them: it is stopped at its entry, before any of it ran.
void Cpu::scan_block(uint32_t addr, uint32_t size) {
    bool thumb = cpsr() & kPsrT;
    bool found = false;
    auto want = [&](uint32_t a) {
        for (uint32_t h : undef_hooked_)
            if (h == a) return;
        for (uint32_t h : undef_to_hook_)
            if (h == a) return;
        undef_to_hook_.push_back(a);
        found = true;
    };
    if (thumb) {
        for (uint32_t a = addr; a < addr + size; a += 2)
            if (thumb_oddity(mem_.peek16(a), mem_.peek16(a + 2)) != ThumbOddity::None) want(a);
    } else {
        for (uint32_t a = addr & ~3u; a < addr + size; a += 4)
            if (arm_undefined_on_core(mem_.peek32(a)) || arm_stores_pc(mem_.peek32(a))) want(a);
    }
    scan_.mark(addr, size);
    if (found && !stopped_ && !debug_stopped_) entry_stop(addr);
}

void Cpu::entry_stop(uint32_t addr) {
    entry_stopped_ = true;
    entry_pc_ = addr;
    uc_emu_stop(uc_);
}

// After a slice stopped at a block's entry: PC is that block's start (Unicorn's may be stale
// when the block was chained), and the hooks the scan asked for are put in.
bool Cpu::after_entry_stop() {
    uint32_t t = (cpsr() & kPsrT) ? 1u : 0u;
    uint32_t v = entry_pc_ | t;
    uc_reg_write(uc_, UC_ARM_REG_PC, &v);
    pc_ = entry_pc_;
    for (uint32_t a : undef_to_hook_) {
        uc_hook h;
        if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(undef_cb), this, a, a) != UC_ERR_OK)
            throw std::runtime_error("unicorn: cannot hook an instruction the core lacks");
        undef_hooked_.push_back(a);
        uc_ctl_remove_cache(uc_, a & ~3u, uint64_t(a & ~3u) + 8);
    }
    undef_to_hook_.clear();
    if (!first_of_slice(entry_pc_)) return false;
    // Nothing of the slice ran: the run loop starts it again as it was (a debugger's
    // resume there still passes its breakpoint).
    rerun_ = true;
    if (slice_resumed_) {
        skip_armed_ = true;
        skip_pc_ = slice_pc_;
    }
    return true;
}

// Before an instruction the core lacks (the hook saw it and its condition passes).
void Cpu::undef_cb(uc_struct* uc, uint64_t addr, uint32_t, void* user) {
    Cpu* c = static_cast<Cpu*>(user);
    uint32_t pc = static_cast<uint32_t>(addr);
    uint32_t cpsr = c->cpsr();
    bool lacks;
    if (cpsr & kPsrT) {
        lacks = thumb_oddity(c->mem_.peek16(pc), c->mem_.peek16(pc + 2)) != ThumbOddity::None;
    } else {
        uint32_t insn = c->mem_.peek32(pc);
        lacks = (pc & 3) == 0 && (arm_undefined_on_core(insn) || arm_stores_pc(insn)) &&
                condition_passed(insn >> 28, cpsr);
    }
    if (!lacks || c->undef_stopped_) return;  // changed since it was hooked, or skipped
    c->undef_stopped_ = true;
    c->undef_pc_ = pc;
    uc_emu_stop(uc);
}

// The slice stopped before undef_pc_ (accounted up to it): the core takes the
// undefined-instruction exception there. A BL prefix that Unicorn would have run with a BLX
// suffix runs on its own first; the exception is the suffix's.
void Cpu::after_undef_stop() {
    pc_ = undef_pc_;
    uint32_t cpsr = this->cpsr();
    uint32_t at = pc_;
    if (cpsr & kPsrT) {
        uint16_t hw = mem_.peek16(pc_);
        if (thumb_oddity(hw, mem_.peek16(pc_ + 2)) == ThumbOddity::BlxPair) {
            set_reg(UC_ARM_REG_LR, bl_prefix_lr(pc_, hw));
            advance_insn(pc_);
            at = pc_ + 2;
        }
        advance_insn(at);
        enter(kModeUnd, at + 2, kVectorUndef);
    } else if (arm_stores_pc(mem_.peek32(pc_))) {
        advance_insn(pc_);
        emulate_unaligned();  // does any store of PC as the core does
    } else {
        advance_insn(at);
        enter(kModeUnd, at + 4, kVectorUndef);
    }
}

// Before the data-abort entry: the base register as the ARM7TDMI leaves it.
void Cpu::update_aborted_base() {
    uint32_t cpsr = this->cpsr();
    bool thumb = cpsr & kPsrT;
    uint32_t r[16];
    for (int i = 0; i < 15; i++) r[i] = reg(kRegIds[i]);
    r[15] = pc_;
    uint32_t v;
    int n = abort_writeback(thumb ? mem_.peek16(pc_) : mem_.peek32(pc_), thumb, r, cpsr, &v);
    if (n >= 0) set_reg(kRegIds[n], v);
}

// A data access done outside Unicorn, for the instruction at pc_ (accounted already): ROM
// and SDRAM through the engine (so that translated code over a written word is dropped),
// the special registers through their models. False where the core takes a data abort.
bool Cpu::data_read(uint32_t addr, unsigned size, uint32_t* value) { return mem_.read(addr, size, value); }

bool Cpu::data_write(uint32_t addr, uint32_t value, unsigned size) {
    auto r = MemoryMap::region_of(addr);
    if (r == MemoryMap::Region::None || r == MemoryMap::Region::Rom) return false;
    if (r == MemoryMap::Region::Sdram) {
        if (addr - MemoryMap::kSdramBase + size > MemoryMap::kSdramSize) return false;
        return uc_mem_write(uc_, addr, &value, size) == UC_ERR_OK;
    }
    mem_.io_write(addr, value, size);
    if (clk_.idle_requested()) {
        clk_.take_idle_request();
        set_idle(true);
    }
    return true;
}

// SWP Rd, Rm, [Rn] at a word address that is not a multiple of 4 (Unicorn takes it as an
// alignment fault): the core reads the word at Rn & ~3 rotated right by 8 * (Rn & 3), as
// an LDR does, and stores Rm at Rn & ~3, as an STR does. SWPB is never misaligned.
void Cpu::misaligned_swp() {
    uint32_t insn = mem_.peek32(pc_);
    uint32_t addr = reg(kRegIds[(insn >> 16) & 15]);
    uint32_t rm = reg(kRegIds[insn & 15]);
    uint32_t word;
    if (!data_read(addr & ~3u, 4, &word) || !data_write(addr & ~3u, rm, 4)) {
        enter(kModeAbt, pc_ + 8, kVectorDataAbort);
        return;
    }
    unsigned rot = 8 * (addr & 3);
    set_reg(kRegIds[(insn >> 12) & 15], (word >> rot) | (word << (32 - rot)));
    set_reg(UC_ARM_REG_PC, pc_ + 4);
}

// Unicorn refuses a BL prefix that no BL suffix follows; on the core it sets LR and the
// code goes on (accounted already).
bool Cpu::lone_bl_prefix() {
    uint16_t hw = mem_.peek16(pc_);
    if ((hw >> 11) != 0x1E) return false;
    set_reg(UC_ARM_REG_LR, bl_prefix_lr(pc_, hw));
    uint32_t next = (pc_ + 2) | 1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &next);
    pc_ += 2;
    return true;
}

}  // namespace sim

// ---- unaligned loads and stores, done as the core does them -------------------------------

namespace sim {

namespace {

uint32_t ror(uint32_t v, unsigned n) { return n ? (v >> n) | (v << (32 - n)) : v; }

}  // namespace

void Cpu::set_exact_alignment(bool on) {
    if (on == !align_hooks_.empty()) return;
    if (!on) {
        for (size_t h : align_hooks_) uc_hook_del(uc_, h);
        align_hooks_.clear();
        return;
    }
    const uint64_t ranges[2][2] = {{MemoryMap::kRomBase, MemoryMap::kRomBase + MemoryMap::kRomSize - 1},
                                   {MemoryMap::kSdramBase, uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize - 1}};
    for (const auto& r : ranges) {
        uc_hook h;
        if (uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(align_cb), this, r[0],
                        r[1]) != UC_ERR_OK)
            throw std::runtime_error("unicorn: cannot watch the memory accesses' alignment");
        align_hooks_.push_back(h);
    }
}

// Every access to ROM and SDRAM: one whose address is not a multiple of its size stops the
// core at its instruction, which is then done by hand (emulate_unaligned). What Unicorn
// writes meanwhile is put back first.
void Cpu::align_cb(uc_struct* uc, int type, uint64_t addr, int size, int64_t, void* user) {
    if ((addr & static_cast<uint64_t>(size - 1)) == 0) return;
    Cpu* c = static_cast<Cpu*>(user);
    if (c->align_stopped_) return;  // a later access of the same instruction
    c->align_stopped_ = true;
    c->align_pc_ = c->reg(UC_ARM_REG_PC);
    c->align_saved_len_ = 0;
    uint32_t a = static_cast<uint32_t>(addr) & ~3u;
    if (type == UC_MEM_WRITE && a - MemoryMap::kSdramBase <= MemoryMap::kSdramSize - 8) {
        c->align_saved_at_ = a;
        c->align_saved_len_ = 8;
        std::memcpy(c->align_saved_, c->mem_.sdram() + (a - MemoryMap::kSdramBase), 8);
    }
    uc_emu_stop(uc);
}

// The load or store at pc_ (accounted already) with an address that is not a multiple of
// its size, or a store of PC, as the ARM7TDMI does it:
//   LDR                the word at address & ~3, rotated right by 8 * (address & 3)
//   STR                the word stored at address & ~3
//   LDRH               the halfword at address & ~1, rotated right by 8 (so its bytes come
//                      out swapped and the high one in bits 31..24): the core's byte lanes
//   LDRSH              the byte at the address, sign-extended (what the core's lanes give)
//   STRH               the halfword stored at address & ~1
//   LDM, STM, PUSH, POP the words at consecutive multiples of 4 from address & ~3; the
//                      written-back base keeps the low bits
// The odd-address halfword results are those of the ARM7TDMI core (ARMv4 leaves them
// unpredictable); they depend on no part of the chip. A data abort on the way leaves the
// base updated, as any abort does.
void Cpu::emulate_unaligned() {
    uint32_t cpsr = this->cpsr();
    bool thumb = cpsr & kPsrT;
    uint32_t r[16];
    for (int i = 0; i < 15; i++) r[i] = reg(kRegIds[i]);
    r[15] = pc_ + (thumb ? 4 : 8);
    uint32_t next = pc_ + (thumb ? 2 : 4);
    bool ok = true;
    int wb_reg = -1;
    uint32_t wb_value = 0;

    auto load = [&](uint32_t addr, unsigned size, uint32_t* v) { return ok = ok && data_read(addr, size, v); };
    auto store = [&](uint32_t addr, uint32_t v, unsigned size) { return ok = ok && data_write(addr, v, size); };
    auto word = [&](uint32_t addr, uint32_t* v) {
        uint32_t w;
        if (!load(addr & ~3u, 4, &w)) return false;
        *v = ror(w, 8 * (addr & 3));
        return true;
    };
    auto half = [&](uint32_t addr, bool sign, uint32_t* v) {
        uint32_t h;
        if (sign && (addr & 1)) {
            if (!load(addr, 1, &h)) return false;
            *v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(h)));
        } else if (!load(addr & ~1u, 2, &h)) {
            return false;
        } else {
            *v = sign ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h))) : ror(h, 8 * (addr & 1));
        }
        return true;
    };
    bool pc_loaded = false;
    auto set = [&](int n, uint32_t v) {
        if (n == 15) {
            next = v;
            pc_loaded = true;
        } else {
            set_reg(kRegIds[n], v);
        }
    };
    // Loads and stores of a register list from start upwards; rn the base (-1: SP, Thumb's
    // PUSH/POP), written back to wb unless a loaded base wins. pc_store is what a stored PC is.
    auto multiple = [&](int rn, uint32_t list, bool is_load, uint32_t start, uint32_t wb, bool writeback) {
        uint32_t a = start & ~3u;
        uint32_t lowest = list & (0u - list);
        bool base_loaded = false;
        for (int i = 0; i < 16 && ok; i++) {
            if (!(list & (1u << i))) continue;
            if (is_load) {
                uint32_t v;
                if (!load(a, 4, &v)) break;
                if (i == rn) base_loaded = true;
                set(i, v);
            } else {
                uint32_t v = i == 15 ? pc_ + 12 : (i == rn && writeback && (1u << i) != lowest) ? wb : r[i];
                if (!store(a, v, 4)) break;
            }
            a += 4;
        }
        if (writeback && !(base_loaded && ok)) {
            wb_reg = rn;
            wb_value = wb;
        }
    };

    if (thumb) {
        uint32_t hw = mem_.peek16(pc_);
        int rd = hw & 7, rb = (hw >> 3) & 7;
        uint32_t v;
        if ((hw >> 12) == 0x5) {  // register offset
            uint32_t addr = r[rb] + r[(hw >> 6) & 7];
            switch ((hw >> 9) & 7) {
            case 0: store(addr & ~3u, r[rd], 4); break;                  // STR
            case 1: store(addr & ~1u, r[rd] & 0xFFFF, 2); break;         // STRH
            case 2: store(addr, r[rd] & 0xFF, 1); break;                 // STRB
            case 3: if (load(addr, 1, &v)) set(rd, static_cast<uint32_t>(static_cast<int8_t>(v))); break;
            case 4: if (word(addr, &v)) set(rd, v); break;               // LDR
            case 5: if (half(addr, false, &v)) set(rd, v); break;        // LDRH
            case 6: if (load(addr, 1, &v)) set(rd, v); break;            // LDRB
            default: if (half(addr, true, &v)) set(rd, v); break;        // LDRSH
            }
        } else if ((hw >> 13) == 0x3) {  // immediate offset, word or byte
            bool byte = hw & (1u << 12), is_load = hw & (1u << 11);
            uint32_t addr = r[rb] + (((hw >> 6) & 31) << (byte ? 0 : 2));
            if (is_load) {
                if (byte ? load(addr, 1, &v) : word(addr, &v)) set(rd, v);
            } else {
                byte ? store(addr, r[rd] & 0xFF, 1) : store(addr & ~3u, r[rd], 4);
            }
        } else if ((hw >> 12) == 0x8) {  // halfword, immediate offset
            uint32_t addr = r[rb] + (((hw >> 6) & 31) << 1);
            if (hw & (1u << 11)) {
                if (half(addr, false, &v)) set(rd, v);
            } else {
                store(addr & ~1u, r[rd] & 0xFFFF, 2);
            }
        } else if ((hw >> 12) == 0x9) {  // SP-relative
            int rs = (hw >> 8) & 7;
            uint32_t addr = r[13] + ((hw & 0xFF) << 2);
            if (hw & (1u << 11)) {
                if (word(addr, &v)) set(rs, v);
            } else {
                store(addr & ~3u, r[rs], 4);
            }
        } else if ((hw & 0xF600) == 0xB400) {  // PUSH / POP
            bool pop = hw & (1u << 11);
            uint32_t list = hw & 0xFF;
            if (hw & 0x100) list |= pop ? (1u << 15) : (1u << 14);
            uint32_t n = 4 * static_cast<uint32_t>(__builtin_popcount(list));
            multiple(13, list, pop, pop ? r[13] : r[13] - n, pop ? r[13] + n : r[13] - n, true);
        } else if ((hw >> 12) == 0xC) {  // LDMIA / STMIA
            int rbm = (hw >> 8) & 7;
            uint32_t list = hw & 0xFF;
            uint32_t n = 4 * static_cast<uint32_t>(__builtin_popcount(list));
            multiple(rbm, list, hw & (1u << 11), r[rbm], r[rbm] + n, true);
        } else {
            log(LogCat::Unimp, "cpu: an unaligned access by the Thumb instruction 0x%04x at pc 0x%08x is not modelled", hw, pc_);
        }
    } else {
        uint32_t insn = mem_.peek32(pc_);
        int rn = (insn >> 16) & 15, rd = (insn >> 12) & 15;
        bool pre = insn & (1u << 24), up = insn & (1u << 23), is_load = insn & (1u << 20);
        bool wb = !pre || (insn & (1u << 21));
        uint32_t v;
        if ((insn & 0x0C000000) == 0x04000000) {  // LDR, STR (B: bytes are never unaligned)
            uint32_t off = (insn & (1u << 25)) ? shifted_offset(insn, r, cpsr) : insn & 0xFFF;
            uint32_t moved = up ? r[rn] + off : r[rn] - off;
            uint32_t addr = pre ? moved : r[rn];
            bool byte = insn & (1u << 22);
            if (wb) wb_reg = rn, wb_value = moved;
            if (is_load) {
                if (byte ? load(addr, 1, &v) : word(addr, &v)) {
                    if (wb) set(rn, moved), wb_reg = -1;
                    set(rd, v);
                }
            } else {
                uint32_t value = rd == 15 ? pc_ + 12 : r[rd];
                byte ? store(addr, value & 0xFF, 1) : store(addr & ~3u, value, 4);
            }
        } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {  // LDRH, STRH, LDRSB, LDRSH
            uint32_t off = (insn & (1u << 22)) ? ((insn >> 4) & 0xF0) | (insn & 0xF) : r[insn & 15];
            uint32_t moved = up ? r[rn] + off : r[rn] - off;
            uint32_t addr = pre ? moved : r[rn];
            if (wb) wb_reg = rn, wb_value = moved;
            unsigned sh = (insn >> 5) & 3;
            if (is_load) {
                bool got = sh == 2 ? load(addr, 1, &v) : half(addr, sh == 3, &v);
                if (got && sh == 2) v = static_cast<uint32_t>(static_cast<int8_t>(v));
                if (got) {
                    if (wb) set(rn, moved), wb_reg = -1;
                    set(rd, v);
                }
            } else {
                store(addr & ~1u, (rd == 15 ? pc_ + 12 : r[rd]) & 0xFFFF, 2);
            }
        } else if ((insn & 0x0E000000) == 0x08000000) {  // LDM, STM
            uint32_t list = insn & 0xFFFF;
            uint32_t n = 4 * static_cast<uint32_t>(__builtin_popcount(list));
            uint32_t start = up ? (pre ? r[rn] + 4 : r[rn]) : (pre ? r[rn] - n : r[rn] - n + 4);
            bool user_bank = (insn & (1u << 22)) && !(is_load && (list & 0x8000));
            uint32_t mode = cpsr & kModeMask;
            if (user_bank && mode != kModeUsr && mode != kModeSys) {
                // The user registers: the core's banks switched to them for the transfer.
                set_reg(UC_ARM_REG_CPSR, (cpsr & ~kModeMask) | kModeSys);
                for (int i = 8; i < 15; i++) r[i] = reg(kRegIds[i]);
                multiple(-2, list, is_load, start, 0, false);
                set_reg(UC_ARM_REG_CPSR, cpsr);
            } else {
                multiple(rn, list, is_load, start, up ? r[rn] + n : r[rn] - n, insn & (1u << 21));
            }
            if (ok && is_load && (list & 0x8000) && (insn & (1u << 22))) {  // LDM ^ with PC: CPSR = SPSR
                uint32_t spsr = reg(UC_ARM_REG_SPSR);
                set_reg(UC_ARM_REG_CPSR, spsr);
                thumb = spsr & kPsrT;
            }
        } else {
            log(LogCat::Unimp, "cpu: an unaligned access by the ARM instruction 0x%08x at pc 0x%08x is not modelled", insn, pc_);
        }
    }
    if (wb_reg >= 0 && wb_reg != 15) set_reg(kRegIds[wb_reg], wb_value);
    if (!ok) {
        enter(kModeAbt, pc_ + 8, kVectorDataAbort);
        return;
    }
    if (pc_loaded) next &= thumb ? ~1u : ~3u;  // ARMv4T: a loaded PC does not change the state
    uint32_t v = next | (thumb ? 1u : 0u);
    uc_reg_write(uc_, UC_ARM_REG_PC, &v);
    pc_ = next;
}

}  // namespace sim
