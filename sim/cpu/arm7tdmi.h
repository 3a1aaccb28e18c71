// Where Unicorn's ARMv4T model (TI925T) and the S3C44B0X's ARM7TDMI part ways, and what
// boardsim does about it (cpu.cpp calls in here; the rest of the core is Unicorn's).
//
// Data aborts: the base register is left updated (abort_writeback below).
//
// A stored PC is the instruction's address + 12, as on the core (Unicorn stores + 8): such
// STR/STRB/STM instructions are found and hooked as the undefined ones below are, and done
// by hand.
//
// Instructions the ARM7TDMI does not have but Unicorn runs take the undefined-instruction
// exception, as on the core:
//   ARM    every coprocessor instruction (CDP, MRC, MCR, LDC, STC, and MCRR/MRRC in their
//          space): the chip has no coprocessor, not even CP15, so nothing answers; the
//          core takes the exception only when the condition passes (else it is skipped).
//          Unicorn runs MRC/MCR on p14 and p15; it already refuses the rest.
//   Thumb  CBZ / CBNZ (0xB1xx, 0xB3xx, 0xB9xx, 0xBBxx), IT and the hints (0xBFxx), and the
//          BLX suffix 0xE8xx..0xEFxx after a BL prefix (Unicorn runs the pair as a BLX; on
//          the core the prefix runs, setting LR, and the suffix is undefined). Every other
//          encoding newer than ARMv4T (BLX, CLZ, LDRD/STRD, the DSP and v6 instructions,
//          Thumb's BKPT, REV, SXT/UXT, CPS, SETEND, 32-bit Thumb-2) Unicorn refuses itself.
// Such instructions are found when a block is first entered (CodeScan below remembers what
// was looked at), and each gets a code hook on its address, so the scan costs nothing once
// done. Code that the firmware itself writes over code it has already run is not looked at
// again (a debugger's write and a reset's reload are).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// ARM condition field `cond` (insn bits 31..28) against the CPSR's flags.
bool condition_passed(uint32_t cond, uint32_t cpsr);

// An ARM instruction the ARM7TDMI of this chip takes as undefined and Unicorn may run.
bool arm_undefined_on_core(uint32_t insn);
// An ARM STR, STRB or STM that stores PC: the core stores the instruction's address + 12,
// Unicorn + 8.
bool arm_stores_pc(uint32_t insn);

// What a Thumb halfword hw (followed by next) is, where the core and Unicorn differ.
enum class ThumbOddity {
    None,
    Undefined,  // hw itself is undefined on the core
    BlxPair,    // hw is a BL prefix that Unicorn would run with next as one BLX
};
ThumbOddity thumb_oddity(uint16_t hw, uint16_t next);

// A Thumb block at addr, size (>= 4) bytes, ends in a BL whose halves (hw, next: its last
// two halfwords) Unicorn runs and counts as one instruction: it does so unless the first
// half is a page's last halfword (its pages are 1 KB for this model).
inline bool thumb_block_ends_in_bl(uint32_t addr, uint32_t size, uint16_t hw, uint16_t next) {
    return size >= 4 && (hw >> 11) == 0x1E && (next >> 11) == 0x1F && ((addr + size - 4) & 0x3FF) != 0x3FE;
}

// The instruction may leave the core in the other state (ARM/Thumb): a BX, or (ARM) an
// exception return that copies SPSR into CPSR (a data-processing instruction with S that
// writes the PC, an LDM with ^ and the PC). Erring towards true only costs a look at CPSR.
inline bool arm_may_switch_state(uint32_t insn) {
    return (insn & 0x0FFFFFF0) == 0x012FFF10 || (insn & 0x0C10F000) == 0x0010F000 || (insn & 0x0E508000) == 0x08508000;
}
inline bool thumb_may_switch_state(uint16_t hw) { return (hw & 0xFF00) == 0x4700; }  // BX (and BLX, undefined)

// A data abort on the ARM7TDMI leaves the base register of an access with writeback
// updated ("base updated" abort model: the handler undoes it if it wants to restart the
// instruction); Unicorn leaves it as it was. For the instruction that aborted (insn, in
// Thumb state when thumb; r the registers before it, r[15] its address; cpsr for the
// carry of RRX) the register to update and its new value; -1 when nothing is written back.
int abort_writeback(uint32_t insn, bool thumb, const uint32_t r[16], uint32_t cpsr, uint32_t* value);

// Which halfwords of ROM and SDRAM have been looked at as code since they last changed.
class CodeScan {
public:
    CodeScan(uint32_t rom_base, uint32_t rom_size, uint32_t ram_base, uint32_t ram_size);
    // True when every halfword of [addr, addr + size) has been looked at (or lies outside
    // both regions, where no code runs).
    bool covered(uint32_t addr, uint32_t size) const;
    // covered(), for the block hook: the blocks met lately are answered from a small table
    // (a bitmap walk at every block entry costs a few percent of boardsim's time).
    bool seen(uint32_t addr, uint32_t size) {
        Recent& r = recent_[(addr >> 1) & (kRecent - 1)];
        if (r.addr == addr && r.size == size) return true;
        if (!covered(addr, size)) return false;
        r = Recent{addr, size};
        return true;
    }
    void mark(uint32_t addr, uint32_t size);
    // [addr, addr + len) changed: to be looked at again.
    void forget(uint32_t addr, uint64_t len);

private:
    struct Area {
        uint32_t base, size;
        std::vector<uint64_t> bits;  // one a halfword
    };
    Area* area_of(uint32_t addr);
    const Area* area_of(uint32_t addr) const;
    Area rom_, ram_;
    struct Recent {
        uint32_t addr = 0, size = 0;  // size 0: empty
    };
    static constexpr unsigned kRecent = 256;
    Recent recent_[kRecent];
};

}  // namespace sim
