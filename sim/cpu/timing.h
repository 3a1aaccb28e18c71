// The ARM7TDMI cycle model (--timing arm7): what each instruction costs in MCLK cycles on the
// S3CEV40's buses, from the core's instruction timings in sequential (S), non-sequential (N)
// and internal (I) cycles and the memory controller's wait states.
//
// Instruction classes, as the core's documentation gives them:
//   data processing       1S; +1I with a register-specified shift; +1S+1N when it writes the PC
//   MUL / MLA             1S+mI / 1S+(m+1)I;  UMULL, SMULL 1S+(m+1)I;  UMLAL, SMLAL 1S+(m+2)I
//   LDR, LDRB, LDRH ...   1S+1N+1I; loading the PC +1S+1N
//   STR, STRB, STRH       2N
//   LDM                   nS+1N+1I; with the PC in the list +1S+1N
//   STM                   (n-1)S+2N
//   SWP, SWPB             1S+2N+1I
//   B, BL, BX             2S+1N
//   SWI                   2S+1N;  undefined (and every coprocessor instruction: the core has
//                         no coprocessor) 2S+1I+1N
//   MRS, MSR              1S
//   condition fails       1S
//   Thumb                 as the ARM instruction each one stands for, with 16-bit fetches;
//                         BL (two halves) 3S+1N, a conditional branch not taken 1S
//   IRQ, FIQ, aborts      entry 2S+1N at the vector (the exception entry is not an instruction)
// An S or N cycle is a bus access: the instruction fetches (S, and the N of a branch target)
// go to the region the code runs from, the data accesses (the N of a load or store, the
// (n-1)S of a load or store multiple) to the region of the data. An I cycle is one MCLK.
//
// Bus accesses, from BWSCON (bus widths), BANKCONn (access times) and MRSRBn (CAS latency):
//   bank 0 (ROM), banks 1 and 3 (the SEGS and keypad latches), and any bank set to ROM/SRAM:
//       Tacs + Tcos + Tacc + Tcoh + Tah cycles an access, N and S alike; with page mode on
//       (PMC) a sequential access takes Tacp. The ROM is 16 bits wide on this board (bank 0's
//       width comes from the OM pins, not from BWSCON).
//   bank 6 (SDRAM): N = Trcd + CAS latency, S = 1 (the next beat of the burst).
//   the chip's special registers: 32 bits wide, kSfrCycles a access (a choice: the chip's
//       documentation at hand gives no figure for its internal bus).
// An access wider than the bus is several accesses, the first N or S, the rest S: a 32-bit
// access over a 16-bit bus is two.
//
// Simplifications, each deterministic (the same run gives the same cycles, fast-forward on or off):
//   - m (the multiplier's early termination) is taken as 4, its worst case, for every multiply.
//   - A conditional instruction that does not write the PC is charged as executed (a failed
//     LDRNE costs 1S on the core). A conditional instruction that writes the PC (a branch, an
//     SWI, LDR pc, LDM {..pc}) is charged as failed when the next instruction run is the one
//     after it, as taken otherwise.
//   - A data access is taken to hit SDRAM, or the code's own region when its base register is
//     the PC (literal pools); an access that reaches the special registers or a latch is
//     charged that region's cost instead (boardsim sees those accesses). A data access to the
//     ROM through another base register is charged as SDRAM.
//   - Writes to SDRAM cost as reads (no CAS latency saved); refresh cycles are not charged; the
//     nWAIT pin (BWSCON's WSn) is not wired on this board and is ignored.
//   - Cache and internal SRAM: the firmware writes SYSCFG = 0 (cache off, the 8 KB as internal
//     SRAM, which nothing uses and boardsim does not map); every fetch goes to the external bus.
//     A SYSCFG that turns the cache on is stored but not modelled: the timing stays uncached.
//   - A block is decoded once, at its first entry, and its costs are kept until the code or the
//     memory controller's registers change.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory.h"

namespace sim {

enum class TimingModel { Fixed, Arm7 };

// The cycles of one instruction: when it is executed (taken, for one that may write the PC)
// and when its condition fails (or, for a conditional PC write, when it falls through).
struct InsnCycles {
    uint32_t taken = 0;
    uint32_t failed = 0;
    bool cond_pc_write = false;  // conditional, writes the PC: decided by where execution goes next
};

class CycleModel {
public:
    static constexpr uint32_t kSfrCycles = 2;
    static constexpr uint32_t kMultiplyM = 4;

    // One region's bus: cycles of a non-sequential and of a sequential access, bytes wide.
    struct Bus {
        uint32_t n = 1, s = 1, width = 4;
    };

    CycleModel();

    // The memory controller's 13 registers (BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6,
    // MRSRB7), as stored by its model; null: the reset values. Drops every cached block.
    void set_memory_controller(const uint32_t* regs);
    // The registers may have changed: their timings are read again, and blocks recosted.
    void memory_controller_written();

    // Cycles of an access of `size` bytes to the region of addr (S: sequential).
    uint32_t access(uint32_t addr, unsigned size, bool seq) const;
    // Fetches of one instruction from the region of addr.
    uint32_t fetch(uint32_t addr, bool thumb, bool seq) const { return access(addr, thumb ? 2 : 4, seq); }

    InsnCycles arm(uint32_t insn, uint32_t addr) const;
    InsnCycles thumb(uint32_t insn, uint32_t addr) const;
    // An IRQ, FIQ or abort entry: 2S+1N at the vectors (ROM).
    uint32_t exception_entry() const;
    // What an access to a special register or a latch costs beyond what the instruction's
    // own cost charged for it (an N access to SDRAM); may be negative. (From a table made
    // when the memory controller's registers are read: every register access asks.)
    int32_t io_delta(uint32_t addr, unsigned size) const {
        return io_delta_[static_cast<unsigned>(MemoryMap::region_of(addr))][size >= 4 ? 2 : size >> 1];
    }

    // A translated block's costs: cum[i] = cycles of its first i instructions (the last one
    // charged as taken); when it ends in a conditional PC write that falls through, the block
    // costs total() - fall_saving.
    struct Block {
        uint32_t addr = ~0u;
        uint32_t size = 0;
        bool thumb = false;
        uint32_t gen = 0;
        uint32_t n = 0;
        uint32_t fall_saving = 0;
        bool cond_last = false;
        bool state_change_last = false;
        bool bl_last = false;  // Thumb, ends in a BL that Unicorn runs as one instruction
        std::vector<uint32_t> cum;
        uint32_t total() const { return cum[n]; }
        // Cycles of the whole block given where execution went after it.
        uint32_t cost_then(uint32_t next_pc) const {
            return cond_last && next_pc == addr + size ? cum[n] - fall_saving : cum[n];
        }
    };
    const Block& block(uint32_t addr, uint32_t size, bool thumb, const MemoryMap& mem);
    // Code changed: cached blocks are decoded again.
    void code_changed() { gen_++; }

    // Cycles of one pass of ARM (or Thumb) instructions at addrs[0..n) in that order, the
    // pass running again from addrs[0] after addrs[n-1] (what fast-forward passes over).
    uint64_t pass_cycles(const uint32_t* addrs, uint32_t n, const MemoryMap& mem, bool thumb = false) const;

    const Bus& rom_bus() const { return rom_; }
    const Bus& sdram_bus() const { return sdram_; }

private:
    const Bus& bus_of(uint32_t addr) const;
    void read_registers();

    const uint32_t* regs_ = nullptr;
    Bus rom_, sdram_, sfr_, segs_, keypad_, none_;
    int32_t io_delta_[MemoryMap::kRegions][3] = {};  // by region, and size 1, 2, 4
    uint32_t gen_ = 1;
    static constexpr unsigned kBlocks = 4096;
    std::vector<Block> blocks_;
};

}  // namespace sim
