/*
 * Works out, from one interpreted pass of an ARM or Thumb loop, what the registers, flags and one
 * stored memory word hold after many passes. interpret runs the pass on Val values, which pair a
 * number with the set of start-of-pass locations it came from. finish then sorts the locations
 * into kinds and finds how many passes go by before a condition comes out differently. Whatever
 * does not fit this model is refused, and analyze returns false. state_after works from the
 * members left behind, so it needs a successful analyze first. Stores are kept in mem_ and never
 * sent to the bus.
 */
#include "cpu/loops.h"

#include <algorithm>

namespace sim {

namespace {

using Val = LoopPlan::Val;
using FlagOp = LoopPlan::FlagOp;

// A location number doubles as a bit position in the deps masks, so it has to stay below 32.
constexpr uint32_t bit(int l) { return 1u << l; }
constexpr uint32_t kAlways = 0xE;
// The order follows the top of the CPSR: flag f sits in bit 31 - f, which interpret, finish and
// state_after rely on.
enum { N = 0, Z = 1, C = 2, V = 3 };

Val konst(uint32_t v) { return Val{v, 0, -1}; }
// A base of -1 says the value cannot be written as one location plus a fixed offset, although it
// does depend on the locations in deps.
Val mixed(uint32_t v, uint32_t deps) { return Val{v, deps, -1}; }

// A sum keeps a base as long as the other operand does not depend on that same location. r0 + 4
// still moves one for one with r0, but r0 + r0 moves twice as fast and loses its base.
Val add_val(const Val& a, const Val& b, uint32_t r) {
    Val o{r, a.deps | b.deps, -1};
    if (a.base >= 0 && !(b.deps & bit(a.base)))
        o.base = a.base;
    else if (b.base >= 0 && !(a.deps & bit(b.base)))
        o.base = b.base;
    return o;
}

// Only the left operand can pass on its base: in k - x the result moves against x, so it is not x
// plus an offset.
Val sub_val(const Val& a, const Val& b, uint32_t r) {
    Val o{r, a.deps | b.deps, -1};
    if (a.base >= 0 && !(b.deps & bit(a.base))) o.base = a.base;
    return o;
}

// A rotation by 0 is split off because v << 32 is undefined for a 32-bit value. Callers keep n
// below 32.
uint32_t ror(uint32_t v, unsigned n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

// The flags a condition code reads.
uint32_t cond_flags(uint32_t cond) {
    switch (cond >> 1) {
    case 0: return bit(Z);               // EQ NE
    case 1: return bit(C);               // CS CC
    case 2: return bit(N);               // MI PL
    case 3: return bit(V);               // VS VC
    case 4: return bit(C) | bit(Z);      // HI LS
    case 5: return bit(N) | bit(V);      // GE LT
    case 6: return bit(N) | bit(Z) | bit(V);  // GT LE
    default: return 0;                   // AL
    }
}

// The low bit of cond inverts the test of its pair: 0 is EQ (z) and 1 is NE (!z). The default case
// returns before that inversion.
bool cond_holds(uint32_t cond, bool n, bool z, bool c, bool v) {
    bool r;
    switch (cond >> 1) {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    default: return true;
    }
    return (cond & 1) ? !r : r;
}

}  // namespace

// Records what the register's current value came from, not the register itself. One that the pass
// has already set to a constant adds nothing to used_, while one still holding its start value
// adds its own bit, which finish checks.
Val LoopPlan::reg_val(unsigned r, uint32_t pc_offset) {
    if (r == 15) return konst(pc_ + (thumb_ ? 4 : pc_offset));  // Thumb: the PC reads 4 ahead
    used_ |= reg_[r].deps;
    return reg_[r];
}

void LoopPlan::set_reg(unsigned r, const Val& v) { reg_[r] = v; }

// Marks the flag as read, as reg_val does for registers. Code that merely hands a flag on looks at
// flag_ directly, so that keeping the carry does not count as using it.
Val LoopPlan::flag_val(int f) {
    used_ |= flag_[f].val.deps;
    return flag_[f].val;
}

// N and Z from a result; C and V as the caller leaves them.
void LoopPlan::set_flags_nz(const Val& r, uint32_t deps) {
    // FlagOp::Other keeps no operands, so flag_at could not work these out for another pass.
    // counter_flag turns them down if they depend on the counter.
    flag_[N] = Flag{mixed(r.v >> 31, deps), FlagOp::Other, {}, {}};
    flag_[Z] = Flag{mixed(r.v == 0, deps), FlagOp::Other, {}, {}};
}

// The operands are kept beside each flag so that flag_at can work the flag out again for another
// value of the counter.
void LoopPlan::set_flags_arith(FlagOp op, const Val& a, const Val& b, const Val& r, bool c, bool v) {
    uint32_t deps = a.deps | b.deps | r.deps;
    flag_[N] = Flag{mixed(r.v >> 31, deps), op, a, b};
    flag_[Z] = Flag{mixed(r.v == 0, deps), op, a, b};
    flag_[C] = Flag{mixed(c, deps), op, a, b};
    flag_[V] = Flag{mixed(v, deps), op, a, b};
}

// Tells whether the condition holds in this pass. One that depends on nothing comes out the same
// in later passes and is not recorded. When the table is full the result is still taken, so
// callers have to look at why_ to notice the refusal.
bool LoopPlan::condition(uint32_t cond) {
    uint32_t which = cond_flags(cond);
    uint32_t deps = 0;
    for (int f = 0; f < 4; f++)
        if (which & bit(f)) deps |= flag_val(f).deps;
    bool taken = cond_holds(cond, flag_[N].val.v, flag_[Z].val.v, flag_[C].val.v, flag_[V].val.v);
    if (deps != 0) {
        if (tests_n_ == kMaxTests) return refuse("too many conditions in one pass"), taken;
        // The flags are copied because later instructions of the pass may overwrite flag_ before
        // finish looks at the test.
        tests_[tests_n_++] = Test{cond, deps, {flag_[N], flag_[Z], flag_[C], flag_[V]}, taken};
    }
    return taken;
}

// The second operand of a data-processing instruction, or the register offset of a load or
// store (reg_shift_allowed false): its value, and the shifter's carry out as a flag value.
bool LoopPlan::shifter(uint32_t insn, bool reg_shift_allowed, Val* out, Val* carry) {
    Val c_in = flag_[C].val;
    if (reg_shift_allowed && (insn & (1u << 25))) {
        // The 8-bit value is rotated right by twice the 4-bit field. The field 0x4FF gives rot =
        // 8, the value 0xFF000000 and a carry of 1; a rotation of 0 leaves the carry as it was.
        unsigned rot = ((insn >> 8) & 0xF) * 2;
        uint32_t v = ror(insn & 0xFF, rot);
        *out = konst(v);
        *carry = rot ? konst(v >> 31) : c_in;
        return true;
    }
    unsigned rm = insn & 0xF;
    unsigned type = (insn >> 5) & 3;
    if (insn & 0x10) {
        if (!reg_shift_allowed || (insn & 0x80)) return refuse("unknown instruction");
        unsigned rs = (insn >> 8) & 0xF;
        if (rs == 15) return refuse("shift by the PC");
        // When the amount comes from a register the PC reads 12 ahead instead of 8;
        // data_processing does the same for rn.
        Val m = reg_val(rm, 12);
        Val s = reg_val(rs, 8);
        // Only the low byte of the register counts, so the amount runs from 0 to 255. C++ leaves
        // shifts by 32 or more undefined, which is why the cases below treat them apart.
        uint32_t amount = s.v & 0xFF, v = m.v, r = v;
        // Both registers count even when the amount is 0 and the value passes unchanged, since the
        // amount may differ in another pass. For the same reason the result gets no base.
        uint32_t deps = m.deps | s.deps;
        bool c = c_in.v;
        bool c_from_flag = amount == 0;
        if (amount != 0) {
            switch (type) {
            case 0:  // LSL
                r = amount < 32 ? v << amount : 0;
                // The last bit shifted out: for v = 3 and amount 31 that is bit 1, so c = 1. At 32
                // it is bit 0, and beyond that nothing but zeros leave.
                c = amount < 32 ? (v >> (32 - amount)) & 1 : amount == 32 ? v & 1 : 0;
                break;
            case 1:  // LSR
                r = amount < 32 ? v >> amount : 0;
                c = amount < 32 ? (v >> (amount - 1)) & 1 : amount == 32 ? v >> 31 : 0;
                break;
            case 2:  // ASR
                r = amount < 32 ? static_cast<uint32_t>(static_cast<int32_t>(v) >> amount)
                                : static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
                c = amount < 32 ? (v >> (amount - 1)) & 1 : v >> 31;
                break;
            default: {  // ROR
                // Amounts of 32, 64 and so on leave the value as it is but still set the carry to
                // bit 31.
                unsigned n = amount & 31;
                r = ror(v, n);
                c = n ? (v >> (n - 1)) & 1 : v >> 31;
                break;
            }
            }
        }
        *out = amount == 0 ? mixed(v, deps) : mixed(r, deps);
        *carry = c_from_flag ? mixed(c, deps | c_in.deps) : mixed(c, deps);
        return true;
    }
    unsigned amount = (insn >> 7) & 0x1F;
    Val m = reg_val(rm, 8);
    uint32_t v = m.v;
    if (type == 0 && amount == 0) {  // no shift: the register itself
        *out = m;
        *carry = c_in;
        return true;
    }
    uint32_t r;
    bool c;
    uint32_t deps = m.deps;
    switch (type) {
    case 0:
        r = v << amount;
        // The amount is 1 to 31 here, because LSL #0 has returned above, so the shift count stays
        // in range.
        c = (v >> (32 - amount)) & 1;
        break;
    case 1:
        // An encoded amount of 0 stands for LSR #32: the result is 0 and the carry is bit 31.
        r = amount ? v >> amount : 0;
        c = amount ? (v >> (amount - 1)) & 1 : v >> 31;
        break;
    case 2:
        // An encoded amount of 0 stands for ASR #32. Shifting by 31 gives the same fill with the
        // sign bit and avoids an undefined shift count.
        r = static_cast<uint32_t>(static_cast<int32_t>(v) >> (amount ? amount : 31));
        c = amount ? (v >> (amount - 1)) & 1 : v >> 31;
        break;
    default:
        if (amount == 0) {  // RRX: the carry shifted in
            // This form really uses the carry, so it is read through flag_val and joins the
            // dependencies of the result.
            Val cf = flag_val(C);
            r = (cf.v << 31) | (v >> 1);
            c = v & 1;
            deps |= cf.deps;
        } else {
            r = ror(v, amount);
            c = (v >> (amount - 1)) & 1;
        }
        break;
    }
    *out = mixed(r, deps);
    *carry = mixed(c, deps);
    return true;
}

// A target that came from a changing location could send a later pass another way, so its
// dependencies are held to the same rule as those of an address. branched_ keeps interpret from
// stepping past the target.
bool LoopPlan::jump(const Val& target) {
    addr_deps_ |= target.deps;
    pc_ = target.v;
    branched_ = true;
    return true;
}

bool LoopPlan::data_processing(uint32_t insn) {
    unsigned op = (insn >> 21) & 0xF;
    bool s = insn & (1u << 20);
    unsigned rn = (insn >> 16) & 0xF;
    unsigned rd = (insn >> 12) & 0xF;
    // Opcodes 8 to 11 are comparisons only with the S bit. BX shares this encoding space, but step
    // has already dealt with it.
    if (op >= 8 && op <= 11 && !s) return refuse("status register access");
    if (s && rd == 15) return refuse("return from an exception");
    bool reg_shift = !(insn & (1u << 25)) && (insn & 0x10);
    Val b, sh_carry;
    if (!shifter(insn, true, &b, &sh_carry)) return false;
    Val a = (op == 13 || op == 15) ? konst(0) : reg_val(rn, reg_shift ? 12 : 8);
    Val cf = flag_[C].val;
    bool uses_carry = op == 5 || op == 6 || op == 7;
    if (uses_carry) cf = flag_val(C);
    uint32_t cin = cf.v;
    uint64_t wide = 0;
    Val r;
    bool arith = false, c = false, v = false;
    FlagOp fop = FlagOp::Other;
    switch (op) {
    case 0: case 8: r = mixed(a.v & b.v, a.deps | b.deps); break;   // AND TST
    case 1: case 9: r = mixed(a.v ^ b.v, a.deps | b.deps); break;   // EOR TEQ
    case 12: r = mixed(a.v | b.v, a.deps | b.deps); break;          // ORR
    case 13: r = b; break;                                          // MOV
    case 14: r = mixed(a.v & ~b.v, a.deps | b.deps); break;         // BIC
    case 15: r = mixed(~b.v, b.deps); break;                        // MVN
    case 2: case 10:  // SUB CMP
        r = sub_val(a, b, a.v - b.v);
        arith = true;
        // The carry of a subtraction means "no borrow": 5 - 5 sets it, 4 - 5 clears it.
        c = a.v >= b.v;
        // Overflow needs operands of different sign and a result whose sign differs from a:
        // 0x80000000 - 1 = 0x7FFFFFFF sets V.
        v = ((a.v ^ b.v) & (a.v ^ r.v)) >> 31;
        fop = FlagOp::Sub;
        break;
    case 3:  // RSB
        // The result runs against a, so it gets no base, and fop stays Other: flags of an RSB
        // cannot be followed along the counter.
        r = mixed(b.v - a.v, a.deps | b.deps);
        arith = true;
        c = b.v >= a.v;
        v = ((b.v ^ a.v) & (b.v ^ r.v)) >> 31;
        break;
    case 4: case 11:  // ADD CMN
        r = add_val(a, b, a.v + b.v);
        arith = true;
        // A sum that wrapped is smaller than either operand: 0xFFFFFFFF + 1 gives 0, so c is 1.
        c = r.v < a.v;
        v = (~(a.v ^ b.v) & (a.v ^ r.v)) >> 31;
        fop = FlagOp::Add;
        break;
    case 5:  // ADC
        wide = uint64_t(a.v) + b.v + cin;
        r = mixed(static_cast<uint32_t>(wide), a.deps | b.deps | cf.deps);
        arith = true;
        c = wide >> 32;
        v = (~(a.v ^ b.v) & (a.v ^ r.v)) >> 31;
        break;
    case 6:  // SBC
        wide = uint64_t(a.v) - b.v - (1 - cin);
        r = mixed(static_cast<uint32_t>(wide), a.deps | b.deps | cf.deps);
        arith = true;
        // Compared in 64 bits so that b + 1 cannot wrap when b is 0xFFFFFFFF. With a = 5, b = 5
        // and a clear carry, 5 >= 6 fails: c is 0 and r is 0xFFFFFFFF.
        c = uint64_t(a.v) >= uint64_t(b.v) + (1 - cin);
        v = ((a.v ^ b.v) & (a.v ^ r.v)) >> 31;
        break;
    default:  // RSC
        wide = uint64_t(b.v) - a.v - (1 - cin);
        r = mixed(static_cast<uint32_t>(wide), a.deps | b.deps | cf.deps);
        arith = true;
        c = uint64_t(b.v) >= uint64_t(a.v) + (1 - cin);
        v = ((b.v ^ a.v) & (b.v ^ r.v)) >> 31;
        break;
    }
    if (s) {
        if (arith) {
            if (uses_carry) fop = FlagOp::Other;
            Val fa = a, fb = b;
            if (uses_carry) fb = mixed(b.v, b.deps | cf.deps);
            set_flags_arith(fop, fa, fb, r, c, v);
        } else {
            set_flags_nz(r, r.deps);
            // Logical operations take C from the shifter and leave V alone. A carry that still has
            // a base is the one the pass started with and is marked None, as in interpret. For
            // others the operands behind them are not carried over, hence Other.
            flag_[C] = Flag{sh_carry, sh_carry.base >= 0 ? FlagOp::None : FlagOp::Other, {}, {}};
        }
    }
    if (op >= 8 && op <= 11) return true;  // tests write no register
    if (rd == 15) return jump(mixed(r.v & jump_mask(), r.deps));
    set_reg(rd, r);
    return true;
}

bool LoopPlan::load_word(uint32_t addr, unsigned size, bool sign, Val* out) {
    if (addr & (size - 1)) return refuse("unaligned load");
    uint32_t word_addr = addr & ~3u;
    // Outside memory, a read that the bus accepts is taken as a constant, so it counts as giving
    // the same number in later passes.
    if (!bus_->memory(addr)) {
        uint32_t v;
        if (!bus_->load(addr, size, &v)) return refuse("load of a register that may change by itself");
        if (sign) v = size == 1 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
        *out = konst(v);
        return true;
    }
    // Words are numbered in the order of their first access, and word e is location kMem0 + e.
    // Later accesses find the same entry, so a load sees what the pass stored there before.
    int e = 0;
    while (e < mem_n_ && mem_[e].addr != word_addr) e++;
    if (e == mem_n_) {
        if (mem_n_ == kMemWords) return refuse("too many memory words");
        uint32_t w;
        if (!bus_->load(word_addr, 4, &w)) return refuse("load outside memory");
        mem_[e] = MemWord{word_addr, w, start_of(kMem0 + e, w), false};
        mem_n_++;
    }
    // A whole word keeps its base, which lets a word in memory be the loop's counter. A byte or
    // halfword cut out of it is mixed and cannot be.
    Val w = mem_[e].cur;
    used_ |= w.deps;
    if (size == 4) {
        *out = w;
        return true;
    }
    // The lowest address holds the lowest byte: for the word 0x11223344 and addr & 3 = 2, the
    // shift by 16 brings 0x22 to the bottom.
    uint32_t v = w.v >> ((addr & 3) * 8);
    v = size == 1 ? (sign ? uint32_t(int32_t(int8_t(v))) : v & 0xFF) : (sign ? uint32_t(int32_t(int16_t(v))) : v & 0xFFFF);
    *out = mixed(v, w.deps);
    return true;
}

bool LoopPlan::store_word(uint32_t addr, const Val& v) {
    if (addr & 3) return refuse("unaligned store");
    if (!bus_->memory(addr) || !bus_->writable(addr)) return refuse("store outside SDRAM");
    int e = 0;
    while (e < mem_n_ && mem_[e].addr != addr) e++;
    if (e == mem_n_) {
        if (mem_n_ == kMemWords) return refuse("too many memory words");
        // The old word is read although it is about to be replaced, because finish compares the
        // end value with it to see whether the store changes anything.
        uint32_t w;
        if (!bus_->load(addr, 4, &w)) return refuse("store outside memory");
        mem_[e] = MemWord{addr, w, start_of(kMem0 + e, w), false};
        mem_n_++;
    }
    // state_after hands back one address and one value, so a pass may store repeatedly, but to a
    // single word.
    if (mem_stored_ >= 0 && mem_stored_ != e) return refuse("stores to a second memory word");
    mem_stored_ = e;
    mem_[e].cur = v;
    mem_[e].stored = true;
    return true;
}

bool LoopPlan::single_transfer(uint32_t insn) {
    bool reg_offset = insn & (1u << 25);
    bool pre = insn & (1u << 24), up = insn & (1u << 23), byte = insn & (1u << 22);
    bool wb = insn & (1u << 21), load = insn & (1u << 20);
    unsigned rn = (insn >> 16) & 0xF, rd = (insn >> 12) & 0xF;
    if (!pre && wb) return refuse("user-mode transfer");
    if (reg_offset && (insn & 0x10)) return refuse("unknown instruction");
    Val off, unused;
    if (reg_offset) {
        // In a transfer bit 25 marks a register offset, while in data processing it marks an
        // immediate. Passing false rules out a shift amount held in a register.
        if (!shifter(insn & ~(1u << 25), false, &off, &unused)) return false;
    } else {
        off = konst(insn & 0xFFF);
    }
    Val base = reg_val(rn, 8);
    bool writes_base = !pre || wb;
    if (writes_base && rn == 15) return refuse("write-back to the PC");
    Val moved = up ? add_val(base, off, base.v + off.v) : sub_val(base, off, base.v - off.v);
    // Post-indexed forms use the old base as the address, and moved serves only for the
    // write-back.
    Val at = pre ? moved : base;
    addr_deps_ |= at.deps;
    if (load) {
        if (writes_base && rd == rn) return refuse("load into its own base register");
        Val v;
        if (!load_word(at.v, byte ? 1 : 4, false, &v)) return false;
        if (writes_base) set_reg(rn, moved);
        if (rd == 15) return jump(mixed(v.v & jump_mask(), v.deps));
        set_reg(rd, v);
        return true;
    }
    if (byte) return refuse("byte store");
    if (rd == 15) return refuse("store of the PC");
    // Read before the write-back, so storing the base register itself stores its old value.
    Val v = reg_val(rd, 12);
    if (!store_word(at.v, v)) return false;
    if (writes_base) set_reg(rn, moved);
    return true;
}

bool LoopPlan::halfword_transfer(uint32_t insn) {
    bool pre = insn & (1u << 24), up = insn & (1u << 23), imm = insn & (1u << 22);
    bool wb = insn & (1u << 21), load = insn & (1u << 20);
    unsigned rn = (insn >> 16) & 0xF, rd = (insn >> 12) & 0xF;
    // 1 is an unsigned halfword, 2 a signed byte, 3 a signed halfword. Neither step nor step_thumb
    // sends a 0 here.
    unsigned sh = (insn >> 5) & 3;
    if (!load) return refuse("halfword store");
    if (!pre && wb) return refuse("unknown instruction");
    if (rd == 15) return refuse("halfword load into the PC");
    // The 8-bit immediate is split over two nibbles of the instruction: the low 12 bits 0x30E of
    // an otherwise empty field give the offset 0x3E.
    Val off = imm ? konst(((insn >> 4) & 0xF0) | (insn & 0xF)) : reg_val(insn & 0xF, 8);
    if (!imm && (insn & 0xF) == 15) return refuse("PC as offset");
    Val base = reg_val(rn, 8);
    bool writes_base = !pre || wb;
    if (writes_base && (rn == 15 || rn == rd)) return refuse("write-back to the PC or the loaded register");
    Val moved = up ? add_val(base, off, base.v + off.v) : sub_val(base, off, base.v - off.v);
    Val at = pre ? moved : base;
    addr_deps_ |= at.deps;
    Val v;
    if (!load_word(at.v, sh == 2 ? 1 : 2, sh != 1, &v)) return false;
    if (writes_base) set_reg(rn, moved);
    set_reg(rd, v);
    return true;
}

bool LoopPlan::block_transfer(uint32_t insn) {
    bool pre = insn & (1u << 24), up = insn & (1u << 23), s = insn & (1u << 22);
    bool wb = insn & (1u << 21), load = insn & (1u << 20);
    unsigned rn = (insn >> 16) & 0xF;
    uint32_t list = insn & 0xFFFF;
    if (!load) return refuse("store multiple");
    if (s) return refuse("load multiple with the user bank or SPSR");
    if (list == 0 || rn == 15) return refuse("unknown instruction");
    if (wb && (list & bit(rn))) return refuse("load multiple into its own base register");
    unsigned n = static_cast<unsigned>(__builtin_popcount(list));
    Val base = reg_val(rn, 8);
    addr_deps_ |= base.deps;
    // The lowest register comes from the lowest address whatever the direction. With three
    // registers and a base of 0x100, decrement-before reads 0xF4, 0xF8 and 0xFC, and
    // decrement-after reads 0xF8, 0xFC and 0x100.
    uint32_t lowest = up ? base.v + (pre ? 4 : 0) : base.v - 4 * n + (pre ? 0 : 4);
    uint32_t addr = lowest;
    Val pc_val;
    bool to_pc = false;
    for (unsigned r = 0; r < 16; r++) {
        if (!(list & bit(static_cast<int>(r)))) continue;
        Val v;
        if (!load_word(addr, 4, false, &v)) return false;
        addr += 4;
        if (r == 15) {
            // Held back so that the jump comes last, after the write-back.
            pc_val = v;
            to_pc = true;
        } else {
            set_reg(r, v);
        }
    }
    if (wb) {
        Val d = konst(4 * n);
        set_reg(rn, up ? add_val(base, d, base.v + 4 * n) : sub_val(base, d, base.v - 4 * n));
    }
    if (to_pc) return jump(mixed(pc_val.v & jump_mask(), pc_val.deps));
    return true;
}

bool LoopPlan::step(uint32_t insn) {
    // Has to come before the switch: these bits look like opcode 9 without S, which
    // data_processing refuses.
    if ((insn & 0x0FFFFFF0) == 0x012FFF10) {  // BX
        Val t = reg_val(insn & 0xF, 8);
        if (t.v & 3) return refuse("switch to Thumb state");
        return jump(t);
    }
    switch ((insn >> 25) & 7) {
    case 0:
        // Has to come before the 0x90 test below, which would refuse a multiply as a swap.
        if ((insn & 0x0FC000F0) == 0x00000090) {  // MUL, MLA
            if (insn & (1u << 20)) return refuse("multiply setting flags");
            unsigned rd = (insn >> 16) & 0xF, ra = (insn >> 12) & 0xF, rs = (insn >> 8) & 0xF, rm = insn & 0xF;
            if (rd == 15 || ra == 15 || rs == 15 || rm == 15) return refuse("multiply with the PC");
            Val m = reg_val(rm, 8), s = reg_val(rs, 8);
            uint32_t v = m.v * s.v;
            uint32_t deps = m.deps | s.deps;
            if (insn & (1u << 21)) {
                Val acc = reg_val(ra, 8);
                v += acc.v;
                deps |= acc.deps;
            }
            // A product gets no base, since it does not move one for one with a factor.
            set_reg(rd, mixed(v, deps));
            return true;
        }
        if ((insn & 0x90) == 0x90) {
            if ((insn & 0x60) == 0) return refuse("swap or long multiply");
            return halfword_transfer(insn);
        }
        return data_processing(insn);
    case 1: return data_processing(insn);
    case 2:
    case 3: return single_transfer(insn);
    case 4: return block_transfer(insn);
    case 5: {  // B, BL
        // Shifting up by 8 and back by 6 sign-extends the 24-bit word offset and multiplies it by
        // 4. A field of 0xFFFFFD gives -12, so the target is pc_ + 8 - 12 = pc_ - 4.
        int32_t off = static_cast<int32_t>(insn << 8) >> 6;
        if (insn & (1u << 24)) set_reg(14, konst(pc_ + 4));
        return jump(konst(pc_ + 8 + static_cast<uint32_t>(off)));
    }
    default: return refuse("coprocessor or software interrupt");
    }
}

// A Thumb instruction: as the ARM instruction it stands for where there is one (the PC then
// reads 4 ahead, see reg_val), else worked out here.
bool LoopPlan::step_thumb(uint32_t insn) {
    const uint32_t rd = insn & 7, rs = (insn >> 3) & 7, rb = rs;
    switch (insn >> 11) {
    case 0x00: case 0x01: case 0x02:  // LSL LSR ASR #imm5: MOVS rd, rs, <shift> #imm5
        // An amount of 0 means the same in both instruction sets, so the field goes over unchanged
        // and shifter handles it.
        return data_processing(0xE1B00000 | rd << 12 | ((insn >> 6) & 31) << 7 | ((insn >> 11) & 3) << 5 | rs);
    case 0x03: {  // ADDS/SUBS rd, rs, rn or #imm3
        // Bit 9 chooses subtraction, and bit 10 turns the register field in bits 8 to 6 into an
        // immediate.
        uint32_t op = (insn & 0x200) ? 0x00400000 : 0x00800000;
        uint32_t imm = (insn & 0x400) ? 0x02000000 : 0;
        return data_processing(0xE0100000 | imm | op | rs << 16 | rd << 12 | ((insn >> 6) & 7));
    }
    case 0x04: case 0x05: case 0x06: case 0x07: {  // MOVS CMP ADDS SUBS rd, #imm8
        static constexpr uint32_t kOps[4] = {0xE3B00000, 0xE3500000, 0xE2900000, 0xE2500000};
        uint32_t r = (insn >> 8) & 7;
        // The register goes into both Rn and Rd. MOV ignores Rn and CMP writes no Rd, so one form
        // serves all four.
        return data_processing(kOps[(insn >> 11) & 3] | r << 16 | r << 12 | (insn & 0xFF));
    }
    case 0x08:
        if (!(insn & 0x400)) {  // ALU operations, all setting the flags
            static constexpr uint32_t kOps[16] = {
                0xE0100000, 0xE0300000, 0xE1B00010, 0xE1B00030,  // AND EOR LSL LSR
                0xE1B00050, 0xE0B00000, 0xE0D00000, 0xE1B00070,  // ASR ADC SBC ROR
                0xE1100000, 0xE2700000, 0xE1500000, 0xE1700000,  // TST NEG CMP CMN
                0xE1900000, 0,          0xE1D00000, 0xE1F00000,  // ORR MUL BIC MVN
            };
            unsigned op = (insn >> 6) & 15;
            switch (op) {
            // rd is the value being shifted as well as the destination; rs gives the amount.
            case 2: case 3: case 4: case 7: return data_processing(kOps[op] | rd << 12 | rs << 8 | rd);
            case 8: case 10: case 11: return data_processing(kOps[op] | rd << 16 | rs);
            case 9: return data_processing(kOps[op] | rs << 16 | rd << 12);  // RSBS rd, rs, #0
            case 13: return refuse("multiply setting flags");
            case 15: return data_processing(kOps[op] | rd << 12 | rs);
            default: return data_processing(kOps[op] | rd << 16 | rd << 12 | rs);
            }
        } else {  // high registers: ADD CMP MOV BX
            // Bits 7 and 6 supply the fourth bit of each register number, which reaches r8 to r15.
            // With hd = 15, ADD and MOV end in the jump of data_processing.
            uint32_t hd = rd | ((insn >> 4) & 8), hs = (insn >> 3) & 15;
            unsigned op = (insn >> 8) & 3;
            if (op == 3) {
                if (insn & 0x80) return refuse("unknown instruction");
                Val t = reg_val(hs, 4);
                if (!(t.v & 1)) return refuse("switch to ARM state");
                return jump(mixed(t.v & ~1u, t.deps));
            }
            // Both registers low: not an ARM7TDMI instruction.
            if (!(insn & 0xC0)) return refuse("unknown instruction");
            // ADD and MOV have no S bit here, so they leave the flags alone, unlike the
            // low-register forms above.
            static constexpr uint32_t kOps[3] = {0xE0800000, 0xE1500000, 0xE1A00000};
            return data_processing(kOps[op] | (op == 2 ? 0 : hd << 16) | (op == 1 ? 0 : hd << 12) | hs);
        }
    case 0x09: {  // LDR rd, [pc, #imm8 * 4]
        Val v;
        // The PC is rounded down to a word, which single_transfer would not do: at pc_ = 0x102 the
        // base is 0x104, not 0x106.
        if (!load_word(((pc_ + 4) & ~3u) + (insn & 0xFF) * 4, 4, false, &v)) return false;
        set_reg((insn >> 8) & 7, v);
        return true;
    }
    case 0x0A: case 0x0B: {  // loads and stores with a register offset
        uint32_t ro = (insn >> 6) & 7, l = (insn >> 11) & 1;
        if (!(insn & 0x200))  // STR STRB LDR LDRB
            return single_transfer(0xE7800000 | l << 20 | ((insn >> 10) & 1) << 22 | rb << 16 | rd << 12 | ro);
        // STRH, LDSB, LDRH, LDSH
        static constexpr uint32_t kLsh[4] = {0x20, 0x100040, 0x100020, 0x100060};
        return halfword_transfer(0xE1800090 | kLsh[(insn >> 10) & 3] | rb << 16 | rd << 12 | ro);
    }
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: {  // STR LDR STRB LDRB rd, [rb, #imm5]
        // Word offsets count in fours: an imm5 of 3 means 12 bytes for a word and 3 for a byte.
        uint32_t byte = (insn >> 12) & 1, off = ((insn >> 6) & 31) << (byte ? 0 : 2);
        return single_transfer(0xE5800000 | byte << 22 | ((insn >> 11) & 1) << 20 | rb << 16 | rd << 12 | off);
    }
    case 0x10: case 0x11: {  // STRH LDRH rd, [rb, #imm5 * 2]
        uint32_t off = ((insn >> 6) & 31) * 2;
        // The offset is split into the two nibbles that halfword_transfer joins again: 0x3E
        // becomes 0x30E.
        return halfword_transfer(0xE1C000B0 | ((insn >> 11) & 1) << 20 | rb << 16 | rd << 12 | (off & 0xF0) << 4 |
                                 (off & 0xF));
    }
    case 0x12: case 0x13:  // STR LDR rd, [sp, #imm8 * 4]
        return single_transfer(0xE58D0000 | ((insn >> 11) & 1) << 20 | ((insn >> 8) & 7) << 12 | (insn & 0xFF) * 4);
    case 0x14: case 0x15: {  // ADD rd, pc/sp, #imm8 * 4
        uint32_t off = (insn & 0xFF) * 4;
        if (!(insn & 0x800)) {
            set_reg((insn >> 8) & 7, konst(((pc_ + 4) & ~3u) + off));
        } else {
            Val sp = reg_val(13, 0);
            // add_val lets the result follow sp, and going round data_processing leaves the flags
            // untouched.
            set_reg((insn >> 8) & 7, add_val(sp, konst(off), sp.v + off));
        }
        return true;
    }
    case 0x16: case 0x17:
        if ((insn & 0xFF00) == 0xB000) {  // ADD/SUB sp, #imm7 * 4
            Val sp = reg_val(13, 0), off = konst((insn & 0x7F) * 4);
            set_reg(13, (insn & 0x80) ? sub_val(sp, off, sp.v - off.v) : add_val(sp, off, sp.v + off.v));
            return true;
        }
        if ((insn & 0xF600) == 0xB400) {  // PUSH, POP: STMDB/LDMIA sp!, {..., lr/pc}
            if (!(insn & 0x800)) return refuse("store multiple");
            // Bit 8 adds the PC to the list as bit 15, so such a POP ends in a jump.
            return block_transfer(0xE8BD0000 | (insn & 0xFF) | ((insn & 0x100) ? 0x8000 : 0));
        }
        return refuse("unknown instruction");
    case 0x18: case 0x19:  // STMIA LDMIA rb!, {...}
        if (!(insn & 0x800)) return refuse("store multiple");
        return block_transfer(0xE8B00000 | ((insn >> 8) & 7) << 16 | (insn & 0xFF));
    case 0x1A: case 0x1B: {  // B<cond>, SWI
        uint32_t cond = (insn >> 8) & 15;
        if (cond == 0xE) return refuse("unknown instruction");
        if (cond == 0xF) return refuse("coprocessor or software interrupt");
        bool taken = condition(cond);
        // condition may have refused and still returned a value, so why_ is checked before taken
        // is used.
        if (*why_) return false;
        if (!taken) return true;
        // The 8-bit offset is sign-extended and counts halfwords: 0xFC gives -8, so the target is
        // pc_ + 4 - 8 = pc_ - 4.
        return jump(konst(pc_ + 4 + static_cast<uint32_t>(static_cast<int32_t>(insn << 24) >> 23)));
    }
    case 0x1C:  // B
        return jump(konst(pc_ + 4 + static_cast<uint32_t>(static_cast<int32_t>(insn << 21) >> 20)));
    case 0x1E: case 0x1F:
        // Unicorn runs the two halves of a BL as one instruction, boardsim's count takes
        // them as two: a pass with a call is left to the core.
        return refuse("call in Thumb state");
    default: return refuse("unknown instruction");
    }
}

bool LoopPlan::analyze(const CoreState& s, LoopBus& bus) {
    bus_ = &bus;
    start_ = s;
    thumb_ = (s.cpsr & (1u << 5)) != 0;
    // With no seeds the first run takes all start values as they are. A set early_ afterwards
    // means that finish refused because of an early read, the one refusal that is worth a second
    // run.
    seeded_ = 0;
    early_ = 0;
    if (interpret(s)) return true;
    // Entered after the pass's first instructions (a slice may end anywhere in the loop): a
    // copy of the counter, or flags of it, read before the pass sets them. If they are what
    // the pass before would have left, they are taken as that (the counter's value in it plus
    // an offset, the flags of its test) and the pass interpreted again.
    if (!early_ || !seed_early()) return false;
    return interpret(s);
}

// Checks that each value read too early is what the pass before would have left, and makes a seed
// of it. With a counter going down, step_ is 0xFFFFFFFF and back is 1: a copy that ends this pass
// as 9 must have started it as 10.
bool LoopPlan::seed_early() {
    uint32_t back = 0u - step_;
    for (int l = 0; l < kLocations; l++) {
        if (!(early_ & bit(l))) continue;
        if (l >= kFlag0 && l < kMem0) {
            int f = l - kFlag0;
            Flag fl = flag_[f];
            if (!counter_flag(fl, changing_) || flag_at(fl, f, back) != start_val_[l]) return false;
            uint32_t cbit = bit(counter_);
            // The operands are moved back one pass too, so that flag_at works from the comparison
            // that produced the start value.
            if (fl.a.deps & cbit) fl.a.v += back;
            if (fl.b.deps & cbit) fl.b.v += back;
            fl.val = mixed(start_val_[l], fl.val.deps);
            seed_flag_[f] = fl;
        } else {
            const Val& e = end_[l];
            if (e.base != counter_ || (e.deps & changing_) != bit(counter_) || e.v + back != start_val_[l]) return false;
            // The number stays the start value, but the dependencies now name the counter instead
            // of l, so the second run no longer counts a read of l itself.
            seed_[l] = Val{start_val_[l], e.deps, e.base};
        }
    }
    // Seeds have the same numbers as the start state, so the second run follows the same path and
    // numbers the memory words alike, which seeds for memory locations depend on.
    seeded_ = early_;
    return true;
}

// Without a seed a location depends on itself and is its own base with an offset of 0.
Val LoopPlan::start_of(int l, uint32_t v) const {
    if (seeded_ & bit(l)) return seed_[l];
    return Val{v, bit(l), static_cast<int8_t>(l)};
}

bool LoopPlan::interpret(const CoreState& s) {
    LoopBus& bus = *bus_;
    why_ = "";
    // The PC is not a location; pc_ follows it, and reg_val answers reads of r15 from there.
    for (int r = 0; r < 15; r++) reg_[r] = start_of(r, s.r[r]);
    for (int f = 0; f < 4; f++) {
        int loc = kFlag0 + f;
        if (seeded_ & bit(loc))
            flag_[f] = seed_flag_[f];
        else
            flag_[f] = Flag{Val{(s.cpsr >> (31 - f)) & 1, bit(loc), static_cast<int8_t>(loc)}, FlagOp::None, {}, {}};
    }
    used_ = addr_deps_ = 0;
    mem_n_ = 0;
    mem_stored_ = -1;
    tests_n_ = 0;
    head_pc_ = pc_ = s.r[15];
    uint32_t count = 0;
    do {
        if (count == kMaxPass) return refuse("no pass back to the start");
        uint32_t insn;
        if ((pc_ & (thumb_ ? 1 : 3)) || !bus.fetch(pc_ & ~3u, &insn)) return refuse("code outside memory");
        // Instructions whose condition fails are recorded and counted as well.
        pass_pc_[count++] = pc_;
        branched_ = false;
        if (thumb_) {
            // The word is fetched whole, and the halfword at the higher address is its upper half.
            if (!step_thumb((pc_ & 2) ? insn >> 16 : insn & 0xFFFF)) return false;
            if (!branched_) pc_ += 2;
            // In a do-while loop this goes to the test at the bottom, so the return to the head is
            // still noticed.
            continue;
        }
        uint32_t cond = insn >> 28;
        if (cond == 0xF) return refuse("unknown instruction");
        bool run = true;
        if (cond != kAlways) {
            run = condition(cond);
            if (*why_) return false;
        }
        if (run && !step(insn)) return false;
        if (!branched_) pc_ += 4;
    } while (pc_ != head_pc_);
    pass_len_ = count;
    return finish(s);
}

bool LoopPlan::finish(const CoreState& s) {
    for (int r = 0; r < 15; r++) {
        start_val_[r] = s.r[r];
        end_[r] = reg_[r];
    }
    for (int f = 0; f < 4; f++) {
        start_val_[kFlag0 + f] = (s.cpsr >> (31 - f)) & 1;
        end_[kFlag0 + f] = flag_[f].val;
    }
    for (int e = 0; e < kMemWords; e++) {
        int loc = kMem0 + e;
        if (e < mem_n_) {
            start_val_[loc] = mem_[e].start;
            end_[loc] = mem_[e].cur;
        } else {
            start_val_[loc] = 0;
            // An unused slot stands for itself with the value 0 and so comes out as invariant.
            end_[loc] = Val{0, bit(loc), static_cast<int8_t>(loc)};
        }
    }
    uint32_t changing = 0;
    for (int l = 0; l < kLocations; l++) {
        kind_[l] = Kind::Invariant;
        // Unchanged means still based on itself with no offset. A location overwritten with an
        // equal number counts as changing at first, and the loop below may take it out again.
        if (!(end_[l].base == l && end_[l].v == start_val_[l])) changing |= bit(l);
    }
    // A location the pass sets to the value it had, from values that do not change, has
    // that value in every pass (a polling loop's last reading, the flags of its test).
    for (bool again = true; again;) {
        again = false;
        // Taking out one location can free another that depended on it, so this repeats until a
        // round removes nothing.
        for (int l = 0; l < kLocations; l++)
            if ((changing & bit(l)) && !(end_[l].deps & changing) && end_[l].v == start_val_[l]) {
                changing &= ~bit(l);
                again = true;
            }
    }
    counter_ = -1;
    // The counter is the changing location that ends the pass as its own start value plus an
    // offset.
    for (int l = 0; l < kLocations; l++) {
        if ((changing & bit(l)) && end_[l].base == l) {
            if (counter_ >= 0) return refuse("two counters");
            counter_ = l;
        }
    }
    uint32_t cbit = counter_ >= 0 ? bit(counter_) : 0;
    if (counter_ >= 0) {
        step_ = end_[counter_].v - start_val_[counter_];
        // A step of 1 or -1 is its own inverse modulo 2^32, which the distances below rely on, and
        // it passes over no value in between.
        if (step_ != 1 && step_ != 0xFFFFFFFFu) return refuse("a counter that moves by more than one");
        kind_[counter_] = Kind::Counter;
    }
    // Such a location would hold its start value in the first pass but the previous pass's result
    // in later ones, so one pass would not describe the rest. early_ is left set only by a run
    // without seeds, which limits analyze to one retry.
    if (uint32_t early = used_ & changing & ~cbit) {
        early_ = seeded_ ? 0 : early;
        changing_ = changing;
        return refuse("reads a value the pass changes before setting it");
    }
    // With fixed addresses every pass touches the same words, so the entries in mem_, and which
    // loads see which stores, hold for later passes too.
    if (addr_deps_ & changing) return refuse("addresses that change from pass to pass");
    for (int l = 0; l < kLocations; l++) {
        if (!(changing & bit(l)) || l == counter_) continue;
        const Val& e = end_[l];
        // The number is new but comes from inputs that do not change, so it stays the same from
        // the end of the first pass on.
        if (!(e.deps & changing)) {
            kind_[l] = Kind::Constant;
        } else if ((e.deps & changing) != cbit) {
            return refuse("a value that depends on what the pass changes");
        } else if (l >= kFlag0 && l < kMem0) {
            if (!counter_flag(flag_[l - kFlag0], changing))
                return refuse("flags that depend on the counter in another way");
            kind_[l] = Kind::FlagOfCounter;
        } else if (e.base == counter_) {
            kind_[l] = Kind::Follower;
        } else {
            return refuse("a value that depends on the counter in another way");
        }
    }
    // Stays at this value, meaning no limit, when no recorded test can come out differently.
    passes_ = UINT64_MAX;
    for (int i = 0; i < tests_n_; i++) {
        const Test& t = tests_[i];
        if (!(t.deps & changing)) continue;
        if (t.deps & changing & ~cbit) return refuse("a condition on what the pass changes");
        // The condition is a function of the counter's operand y that can change only where
        // y, or the result of y and the fixed operand k, crosses 0 or the sign boundary:
        // y next to one of k, -k, 0, 0x80000000, k + 0x80000000, 0x80000000 - k. The first
        // pass where it differs from the first pass is at one of those.
        uint32_t dist[4 * 18];
        // At most 4 flags with 6 edges and 3 neighbours each, 72 in all, which is the size of
        // dist.
        int n = 0;
        for (int f = 0; f < 4; f++) {
            const Flag& fl = t.f[f];
            if (!(cond_flags(t.cond) & bit(f)) || !(fl.val.deps & changing)) continue;
            if (!counter_flag(fl, changing)) return refuse("a condition on the counter other than a comparison");
            // counter_flag has passed, so exactly one of the two operands moves with the counter.
            bool a_moves = fl.a.deps & cbit;
            uint32_t y = a_moves ? fl.a.v : fl.b.v, k = a_moves ? fl.b.v : fl.a.v;
            const uint32_t edges[6] = {k, 0u - k, 0, 0x80000000u, k + 0x80000000u, 0x80000000u - k};
            // The number of passes until y equals d. For SUBS r0, r0, #1 and BNE with r0 = 6, y is
            // 6, k is 1 and step_ is -1, so the edge k lies (1 - 6) * -1 = 5 passes ahead.
            for (uint32_t e : edges)
                for (uint32_t d : {e - 1, e, e + 1}) dist[n++] = (d - y) * step_;
        }
        bool first = condition_at(t, 0);
        // Distance 0 is the pass just interpreted and is skipped. In the example NE holds at
        // first; at distance 5 the operand is 1, Z is set and NE fails, so stop is 5: five passes
        // run alike and the sixth differs.
        uint64_t stop = UINT64_MAX;
        for (int c = 0; c < n; c++)
            if (dist[c] != 0 && dist[c] < stop && condition_at(t, dist[c] * step_) != first) stop = dist[c];
        // The test that changes soonest sets the limit for the whole loop.
        passes_ = std::min(passes_, stop);
    }
    return true;
}

// True for the flags of an addition or subtraction in which one operand is the counter plus an
// offset and the other does not change. These are the flags that flag_at can carry to another
// pass.
bool LoopPlan::counter_flag(const Flag& f, uint32_t changing) const {
    if (f.op != FlagOp::Sub && f.op != FlagOp::Add) return false;
    uint32_t cbit = bit(counter_);
    auto moves = [&](const Val& v) { return v.base == counter_ && (v.deps & changing) == cbit; };
    return (moves(f.a) && !(f.b.deps & changing)) || (moves(f.b) && !(f.a.deps & changing));
}

// Computes the flag as if the counter had moved by delta, by shifting the operand that depends on
// it and repeating the sum or difference. The formulas have to match those of data_processing.
uint32_t LoopPlan::flag_at(const Flag& f, int which, uint32_t delta) const {
    uint32_t cbit = bit(counter_);
    uint32_t a = f.a.v + ((f.a.deps & cbit) ? delta : 0), b = f.b.v + ((f.b.deps & cbit) ? delta : 0);
    bool sub = f.op == FlagOp::Sub;
    uint32_t r = sub ? a - b : a + b;
    switch (which) {
    case N: return r >> 31;
    case Z: return r == 0;
    case C: return sub ? a >= b : r < a;
    default: return sub ? ((a ^ b) & (a ^ r)) >> 31 : (~(a ^ b) & (a ^ r)) >> 31;
    }
}

bool LoopPlan::condition_at(const Test& t, uint32_t delta) const {
    uint32_t v[4];
    // A flag the condition does not read may have no comparison behind it, and its number here
    // then means nothing. That does no harm, since cond_holds looks only at the flags cond_flags
    // names.
    for (int f = 0; f < 4; f++)
        v[f] = (t.f[f].val.deps & bit(counter_)) ? flag_at(t.f[f], f, delta) : t.f[f].val.v;
    return cond_holds(t.cond, v[N], v[Z], v[C], v[V]);
}

// Gives the state after j whole passes. j has to be at least 1, because constants, followers and
// flags are taken from the end of the first pass, and at most passes_, beyond which a condition
// may send the loop another way.
void LoopPlan::state_after(uint64_t j, CoreState* s, uint32_t* mem_addr, uint32_t* mem_value) const {
    *s = start_;
    // The arithmetic below wraps modulo 2^32, so dropping the upper half of j changes no result.
    uint32_t jj = static_cast<uint32_t>(j);
    auto value = [&](int l) -> uint32_t {
        switch (kind_[l]) {
        case Kind::Invariant: return start_val_[l];
        case Kind::Counter: return start_val_[l] + jj * step_;
        // end_ already includes one pass, so j - 1 steps remain; the flags below are moved in the
        // same way. With a counter going from 6 to 1 in five passes, a copy that was 5 after the
        // first is 5 - 4 = 1.
        case Kind::Follower: return end_[l].v + (jj - 1) * step_;
        case Kind::Constant: return end_[l].v;
        case Kind::FlagOfCounter: {
            int fi = l - kFlag0;
            if (fi < 0 || fi > 3) break;
            return flag_at(flag_[fi], fi, (jj - 1) * step_);
        }
        }
        return start_val_[l];
    };
    for (int r = 0; r < 15; r++) s->r[r] = value(r);
    // Whole passes end where they began, so the PC is back at the head.
    s->r[15] = head_pc_;
    // The mode, state and other bits below the flags come from the start state; the four flags are
    // filled in again from their locations.
    uint32_t cpsr = start_.cpsr & 0x0FFFFFFFu;
    for (int f = 0; f < 4; f++) cpsr |= (value(kFlag0 + f) & 1) << (31 - f);
    s->cpsr = cpsr;
    // Without a store both outputs stay untouched. With one, the caller gets the address and the
    // final value, and memory itself is not written here.
    if (mem_stored_ >= 0) {
        *mem_addr = mem_[mem_stored_].addr;
        *mem_value = value(kMem0 + mem_stored_);
    }
}

}  // namespace sim
