#include "cpu/timing.h"

#include <algorithm>
#include <bit>

#include "core/memory.h"
#include "cpu/arm7tdmi.h"

namespace sim {

namespace {

// The memory controller's registers, in the order its model stores them.
enum : unsigned { kBwscon = 0, kBankcon0 = 1, kMrsrb6 = 11, kMemconRegs = 13 };
// Their reset values (as the memory controller's model has them).
constexpr uint32_t kResetRegs[kMemconRegs] = {0, 0x700, 0x700, 0x700, 0x700, 0x700, 0x700, 0x18008, 0x18008,
                                              0xAC0000, 0, 0, 0};

constexpr uint32_t kVectors = 0x08;  // where SWI and undefined instructions go: ROM

// BWSCON's DWn field of bank n >= 1: 8, 16 or 32 bits.
uint32_t bank_width(uint32_t bwscon, unsigned bank) {
    switch ((bwscon >> (4 * bank)) & 3) {
    case 0: return 1;
    case 1: return 2;
    default: return 4;
    }
}

// A ROM/SRAM bank: every access takes the whole cycle of the chip-select timing fields; with
// page mode a sequential access takes Tacp.
CycleModel::Bus sram_timing(uint32_t bankcon, uint32_t width) {
    static constexpr uint32_t k4[4] = {0, 1, 2, 4};
    static constexpr uint32_t kAcc[8] = {1, 2, 3, 4, 6, 8, 10, 14};
    static constexpr uint32_t kAcp[4] = {2, 3, 4, 6};
    uint32_t tacs = k4[(bankcon >> 13) & 3], tcos = k4[(bankcon >> 11) & 3], tacc = kAcc[(bankcon >> 8) & 7];
    uint32_t tcoh = k4[(bankcon >> 6) & 3], tah = k4[(bankcon >> 4) & 3];
    uint32_t n = tacs + tcos + tacc + tcoh + tah;
    uint32_t s = (bankcon & 3) ? kAcp[(bankcon >> 2) & 3] : n;
    return {n, s, width};
}

// An SDRAM bank: a new access opens the row (Trcd) and waits the CAS latency; the next beat
// of a burst is one cycle.
CycleModel::Bus sdram_timing(uint32_t bankcon, uint32_t mrsr, uint32_t width) {
    static constexpr uint32_t kRcd[4] = {2, 3, 4, 4};
    static constexpr uint32_t kCl[8] = {1, 1, 2, 3, 1, 1, 1, 1};  // 001 and 1xx are reserved
    return {kRcd[(bankcon >> 2) & 3] + kCl[(mrsr >> 4) & 7], 1, width};
}

}  // namespace

CycleModel::CycleModel() : blocks_(kBlocks) { read_registers(); }

void CycleModel::set_memory_controller(const uint32_t* regs) {
    regs_ = regs;
    memory_controller_written();
}

void CycleModel::memory_controller_written() {
    read_registers();
    gen_++;
}

void CycleModel::read_registers() {
    const uint32_t* r = regs_ ? regs_ : kResetRegs;
    uint32_t bw = r[kBwscon];
    rom_ = sram_timing(r[kBankcon0], 2);  // bank 0's width is the board's (OM pins): 16 bits
    segs_ = sram_timing(r[kBankcon0 + 1], bank_width(bw, 1));
    keypad_ = sram_timing(r[kBankcon0 + 3], bank_width(bw, 3));
    uint32_t b6 = r[kBankcon0 + 6];
    sdram_ = ((b6 >> 15) & 3) == 0 ? sram_timing(b6, bank_width(bw, 6)) : sdram_timing(b6, r[kMrsrb6], bank_width(bw, 6));
    sfr_ = {kSfrCycles, kSfrCycles, 4};
    none_ = {1, 1, 4};
    // An address in each region, in the order of MemoryMap::Region.
    static constexpr uint32_t kRegionAddr[MemoryMap::kRegions] = {
        0xFFFFFFFFu, MemoryMap::kRomBase, MemoryMap::kSdramBase, MemoryMap::kSfrBase, MemoryMap::kSegsBase,
        MemoryMap::kKeypadBase};
    static_assert([] {
        for (unsigned r = 0; r < MemoryMap::kRegions; r++)
            if (MemoryMap::region_of(kRegionAddr[r]) != static_cast<MemoryMap::Region>(r)) return false;
        return true;
    }());
    for (unsigned r = 0; r < MemoryMap::kRegions; r++)
        for (unsigned i = 0; i < 3; i++) {
            unsigned size = 1u << i;
            io_delta_[r][i] = static_cast<int32_t>(access(kRegionAddr[r], size, false)) -
                              static_cast<int32_t>(access(MemoryMap::kSdramBase, size, false));
        }
}

const CycleModel::Bus& CycleModel::bus_of(uint32_t addr) const {
    switch (MemoryMap::region_of(addr)) {
    case MemoryMap::Region::Rom: return rom_;
    case MemoryMap::Region::Sdram: return sdram_;
    case MemoryMap::Region::Sfr: return sfr_;
    case MemoryMap::Region::Segs: return segs_;
    case MemoryMap::Region::Keypad: return keypad_;
    default: return none_;
    }
}

uint32_t CycleModel::access(uint32_t addr, unsigned size, bool seq) const {
    const Bus& b = bus_of(addr);
    uint32_t k = size > b.width ? size / b.width : 1;
    return (seq ? b.s : b.n) + (k - 1) * b.s;
}

uint32_t CycleModel::exception_entry() const {
    return 2 * fetch(kVectors, false, true) + fetch(kVectors, false, false);
}

InsnCycles CycleModel::arm(uint32_t insn, uint32_t addr) const {
    const uint32_t S = fetch(addr, false, true), N = fetch(addr, false, false);
    const uint32_t cond = insn >> 28;
    // A data access of the instruction: to its own region through the PC, else to SDRAM.
    auto data = [&](unsigned rn, unsigned size, bool seq) {
        return access(rn == 15 ? addr : MemoryMap::kSdramBase, size, seq);
    };
    const unsigned rn = (insn >> 16) & 15, rd = (insn >> 12) & 15;
    const uint32_t undefined = 2 * fetch(kVectors, false, true) + 1 + fetch(kVectors, false, false);
    uint32_t c = S;
    bool pc_write = false;
    // A single load (1S+1N+1I, +1S+1N when it loads the PC) or store (2N) of size bytes.
    auto transfer = [&](unsigned size) {
        if (insn & (1u << 20)) {
            c = S + data(rn, size, false) + 1;
            if (rd == 15) {
                c += S + N;
                pc_write = true;
            }
        } else {
            c = N + data(rn, size, false);
        }
    };
    // A data-processing instruction of the given cost; writing the PC (all but TST..CMN)
    // adds 1S+1N.
    auto data_processing = [&](uint32_t cost) {
        unsigned op = (insn >> 21) & 15;
        c = cost;
        if (rd == 15 && (op < 8 || op > 11)) {
            c += S + N;
            pc_write = true;
        }
    };

    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x0FFFFFF0) == 0x012FFF10) {  // BX: the target's region is not known; taken as the same
            c = 2 * S + N;
            pc_write = true;
        } else if ((insn & 0x0FC000F0) == 0x00000090) {  // MUL, MLA
            c = S + kMultiplyM + ((insn >> 21) & 1);
        } else if ((insn & 0x0F8000F0) == 0x00800090) {  // UMULL, UMLAL, SMULL, SMLAL
            c = S + kMultiplyM + 1 + ((insn >> 21) & 1);
        } else if ((insn & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
            unsigned size = (insn & (1u << 22)) ? 1 : 4;
            c = S + 2 * data(rn, size, false) + 1;
        } else if ((insn & 0x90) == 0x90) {  // LDRH, STRH, LDRSB, LDRSH
            unsigned sh = (insn >> 5) & 3;
            if (sh == 0) {
                c = undefined;
                pc_write = true;
                break;
            }
            transfer(sh == 2 ? 1 : 2);
        } else if ((insn & 0x0FBF0FFF) == 0x010F0000 || (insn & 0x0FB0FFF0) == 0x0120F000) {  // MRS, MSR
            c = S;
        } else {
            data_processing(S + ((insn & 0x10) ? 1 : 0));  // +1I for a register-specified shift
        }
        break;
    case 1:
        if ((insn & 0x0FB0F000) == 0x0320F000) {  // MSR, immediate
            c = S;
        } else {
            data_processing(S);
        }
        break;
    case 3:
        if (insn & 0x10) {
            c = undefined;
            pc_write = true;
            break;
        }
        [[fallthrough]];
    case 2:  // LDR, STR, LDRB, STRB
        transfer((insn & (1u << 22)) ? 1 : 4);
        break;
    case 4: {  // LDM, STM
        uint32_t n = static_cast<uint32_t>(std::popcount(insn & 0xFFFF));
        if (n == 0) n = 1;
        uint32_t d = data(rn, 4, false) + (n - 1) * data(rn, 4, true);
        if (insn & (1u << 20)) {
            c = S + d + 1;
            if (insn & (1u << 15)) {
                c += S + N;
                pc_write = true;
            }
        } else {
            c = N + d;
        }
        break;
    }
    case 5: {  // B, BL: fetched from the target's region
        uint32_t off = (insn & 0x00FFFFFF) << 2;
        if (off & 0x02000000) off |= 0xFC000000;
        uint32_t target = addr + 8 + off;
        c = 2 * fetch(target, false, true) + fetch(target, false, false);
        pc_write = true;
        break;
    }
    case 6: c = undefined; pc_write = true; break;  // LDC, STC: no coprocessor
    case 7:
        if (insn & (1u << 24)) {  // SWI
            c = 2 * fetch(kVectors, false, true) + fetch(kVectors, false, false);
        } else {  // CDP, MRC, MCR: no coprocessor
            c = undefined;
        }
        pc_write = true;
        break;
    }
    InsnCycles r;
    if (cond == 0xF) {  // "never" on this core
        r.taken = r.failed = S;
        return r;
    }
    r.taken = c;
    r.failed = S;
    r.cond_pc_write = pc_write && cond != 0xE;
    return r;
}

InsnCycles CycleModel::thumb(uint32_t insn, uint32_t addr) const {
    const uint32_t S = fetch(addr, true, true), N = fetch(addr, true, false);
    const uint32_t sd = MemoryMap::kSdramBase;
    const uint32_t undefined = 2 * fetch(kVectors, false, true) + 1 + fetch(kVectors, false, false);
    InsnCycles r;
    r.failed = S;
    uint32_t c = S;
    auto load = [&](uint32_t where, unsigned size) { return S + access(where, size, false) + 1; };
    auto store = [&](uint32_t where, unsigned size) { return N + access(where, size, false); };
    switch (insn >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3: c = S; break;  // shifts, add/sub, immediates
    case 0x4:
        if ((insn & 0xFC00) == 0x4000) {  // ALU operations
            unsigned op = (insn >> 6) & 15;
            if (op == 2 || op == 3 || op == 4 || op == 7) c = S + 1;  // shifts by a register
            else if (op == 13) c = S + kMultiplyM;                    // MUL
            else c = S;
        } else if ((insn & 0xFC00) == 0x4400) {  // high registers, BX
            unsigned op = (insn >> 8) & 3;
            unsigned rd = (insn & 7) | ((insn >> 4) & 8);
            if (op == 3 || (op != 1 && rd == 15)) c = 2 * S + N;
        } else {  // LDR from the literal pool
            c = load(addr, 4);
        }
        break;
    case 0x5: {  // register offset
        static constexpr unsigned kSize[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        unsigned op = (insn >> 9) & 7;
        c = op >= 3 ? load(sd, kSize[op]) : store(sd, kSize[op]);
        break;
    }
    case 0x6: case 0x7: {  // immediate offset, word or byte
        unsigned size = (insn & 0x1000) ? 1 : 4;
        c = (insn & 0x0800) ? load(sd, size) : store(sd, size);
        break;
    }
    case 0x8: c = (insn & 0x0800) ? load(sd, 2) : store(sd, 2); break;
    case 0x9: c = (insn & 0x0800) ? load(sd, 4) : store(sd, 4); break;
    case 0xA: c = S; break;  // ADD Rd, PC/SP
    case 0xB:
        if ((insn & 0xFF00) == 0xB000) {
            c = S;  // ADD SP
        } else if ((insn & 0xF600) == 0xB400) {  // PUSH, POP
            uint32_t n = static_cast<uint32_t>(std::popcount(insn & 0x1FF));
            if (n == 0) n = 1;
            uint32_t d = access(sd, 4, false) + (n - 1) * access(sd, 4, true);
            if (insn & 0x0800) {
                c = S + d + 1;
                if (insn & 0x0100) c += S + N;
            } else {
                c = N + d;
            }
        } else {
            c = undefined;
        }
        break;
    case 0xC: {  // LDMIA, STMIA
        uint32_t n = static_cast<uint32_t>(std::popcount(insn & 0xFF));
        if (n == 0) n = 1;
        uint32_t d = access(sd, 4, false) + (n - 1) * access(sd, 4, true);
        c = (insn & 0x0800) ? S + d + 1 : N + d;
        break;
    }
    case 0xD: {
        unsigned cond = (insn >> 8) & 15;
        if (cond == 0xE) {
            c = undefined;
        } else if (cond == 0xF) {
            c = 2 * fetch(kVectors, false, true) + fetch(kVectors, false, false);  // SWI
        } else {
            c = 2 * S + N;
            r.cond_pc_write = true;
        }
        break;
    }
    case 0xE: c = (insn & 0x0800) ? undefined : 2 * S + N; break;  // B; the other half is not ARMv4T
    case 0xF: c = (insn & 0x0800) ? 2 * S + N : S; break;          // BL: its two halves
    }
    r.taken = c;
    return r;
}

const CycleModel::Block& CycleModel::block(uint32_t addr, uint32_t size, bool thumb, const MemoryMap& mem) {
    Block& b = blocks_[((addr >> 1) ^ (addr >> 13) ^ (size << 3)) & (kBlocks - 1)];
    if (b.addr == addr && b.size == size && b.thumb == thumb && b.gen == gen_) return b;
    b.addr = addr;
    b.size = size;
    b.thumb = thumb;
    b.gen = gen_;
    uint32_t isz = thumb ? 2 : 4;
    b.n = std::max<uint32_t>(size / isz, 1);
    b.cum.assign(b.n + 1, 0);
    InsnCycles c;
    for (uint32_t i = 0; i < b.n; i++) {
        uint32_t a = addr + i * isz;
        c = thumb ? this->thumb(mem.peek16(a), a) : arm(mem.peek32(a), a);
        b.cum[i + 1] = b.cum[i] + c.taken;
    }
    b.cond_last = c.cond_pc_write;
    b.fall_saving = c.cond_pc_write ? c.taken - c.failed : 0;
    // (An exception return to Thumb code switches state too, not only a BX.)
    uint32_t last = addr + (b.n - 1) * isz;
    b.state_change_last = thumb ? thumb_may_switch_state(mem.peek16(last)) : arm_may_switch_state(mem.peek32(last));
    b.bl_last = thumb && size >= 4 && thumb_block_ends_in_bl(addr, size, mem.peek16(addr + size - 4), mem.peek16(addr + size - 2));
    return b;
}

uint64_t CycleModel::pass_cycles(const uint32_t* addrs, uint32_t n, const MemoryMap& mem, bool thumb) const {
    uint64_t total = 0;
    const uint32_t isz = thumb ? 2 : 4;
    for (uint32_t i = 0; i < n; i++) {
        InsnCycles c = thumb ? this->thumb(mem.peek16(addrs[i]), addrs[i]) : arm(mem.peek32(addrs[i]), addrs[i]);
        uint32_t next = addrs[i + 1 < n ? i + 1 : 0];
        total += c.cond_pc_write && next == addrs[i] + isz ? c.failed : c.taken;
    }
    return total;
}

}  // namespace sim
