#include "cpu/loops.h"

#include <algorithm>

namespace sim {

namespace {

using Val = LoopPlan::Val;
using FlagOp = LoopPlan::FlagOp;

constexpr uint32_t bit(int l) { return 1u << l; }
constexpr uint32_t kAlways = 0xE;
constexpr uint32_t kEq = 0x0;
enum { N = 0, Z = 1, C = 2, V = 3 };

Val konst(uint32_t v) { return Val{v, 0, -1}; }
Val mixed(uint32_t v, uint32_t deps) { return Val{v, deps, -1}; }

Val add_val(const Val& a, const Val& b, uint32_t r) {
    Val o{r, a.deps | b.deps, -1};
    if (a.base >= 0 && !(b.deps & bit(a.base)))
        o.base = a.base;
    else if (b.base >= 0 && !(a.deps & bit(b.base)))
        o.base = b.base;
    return o;
}

Val sub_val(const Val& a, const Val& b, uint32_t r) {
    Val o{r, a.deps | b.deps, -1};
    if (a.base >= 0 && !(b.deps & bit(a.base))) o.base = a.base;
    return o;
}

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

Val LoopPlan::reg_val(unsigned r, uint32_t pc_offset) {
    if (r == 15) return konst(pc_ + pc_offset);
    used_ |= reg_[r].deps;
    return reg_[r];
}

void LoopPlan::set_reg(unsigned r, const Val& v) { reg_[r] = v; }

Val LoopPlan::flag_val(int f) {
    used_ |= flag_[f].val.deps;
    return flag_[f].val;
}

// N and Z from a result; C and V as the caller leaves them.
void LoopPlan::set_flags_nz(const Val& r, uint32_t deps) {
    flag_[N] = Flag{mixed(r.v >> 31, deps), FlagOp::Other, {}, {}};
    flag_[Z] = Flag{mixed(r.v == 0, deps), FlagOp::Other, {}, {}};
}

void LoopPlan::set_flags_arith(FlagOp op, const Val& a, const Val& b, const Val& r, bool c, bool v) {
    uint32_t deps = a.deps | b.deps | r.deps;
    flag_[N] = Flag{mixed(r.v >> 31, deps), op, a, b};
    flag_[Z] = Flag{mixed(r.v == 0, deps), op, a, b};
    flag_[C] = Flag{mixed(c, deps), op, a, b};
    flag_[V] = Flag{mixed(v, deps), op, a, b};
}

bool LoopPlan::condition(uint32_t cond) {
    uint32_t which = cond_flags(cond);
    uint32_t deps = 0;
    for (int f = 0; f < 4; f++)
        if (which & bit(f)) deps |= flag_val(f).deps;
    bool taken = cond_holds(cond, flag_[N].val.v, flag_[Z].val.v, flag_[C].val.v, flag_[V].val.v);
    if (deps != 0) {
        if (tests_n_ == kMaxTests) return refuse("too many conditions in one pass"), taken;
        tests_[tests_n_++] = Test{cond, deps, flag_[Z], taken};
    }
    return taken;
}

// The second operand of a data-processing instruction, or the register offset of a load or
// store (reg_shift_allowed false): its value, and the shifter's carry out as a flag value.
bool LoopPlan::shifter(uint32_t insn, bool reg_shift_allowed, Val* out, Val* carry) {
    Val c_in = flag_[C].val;
    if (reg_shift_allowed && (insn & (1u << 25))) {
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
        Val m = reg_val(rm, 12);
        Val s = reg_val(rs, 8);
        uint32_t amount = s.v & 0xFF, v = m.v, r = v;
        uint32_t deps = m.deps | s.deps;
        bool c = c_in.v;
        bool c_from_flag = amount == 0;
        if (amount != 0) {
            switch (type) {
            case 0:  // LSL
                r = amount < 32 ? v << amount : 0;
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
        c = (v >> (32 - amount)) & 1;
        break;
    case 1:
        r = amount ? v >> amount : 0;
        c = amount ? (v >> (amount - 1)) & 1 : v >> 31;
        break;
    case 2:
        r = static_cast<uint32_t>(static_cast<int32_t>(v) >> (amount ? amount : 31));
        c = amount ? (v >> (amount - 1)) & 1 : v >> 31;
        break;
    default:
        if (amount == 0) {  // RRX: the carry shifted in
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
        c = a.v >= b.v;
        v = ((a.v ^ b.v) & (a.v ^ r.v)) >> 31;
        fop = FlagOp::Sub;
        break;
    case 3:  // RSB
        r = mixed(b.v - a.v, a.deps | b.deps);
        arith = true;
        c = b.v >= a.v;
        v = ((b.v ^ a.v) & (b.v ^ r.v)) >> 31;
        break;
    case 4: case 11:  // ADD CMN
        r = add_val(a, b, a.v + b.v);
        arith = true;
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
            flag_[C] = Flag{sh_carry, sh_carry.base >= 0 ? FlagOp::None : FlagOp::Other, {}, {}};
        }
    }
    if (op >= 8 && op <= 11) return true;  // tests write no register
    if (rd == 15) return jump(mixed(r.v & ~3u, r.deps));
    set_reg(rd, r);
    return true;
}

bool LoopPlan::load_word(uint32_t addr, unsigned size, bool sign, Val* out) {
    if (addr & (size - 1)) return refuse("unaligned load");
    uint32_t word_addr = addr & ~3u;
    if (!bus_->memory(addr)) {
        uint32_t v;
        if (!bus_->load(addr, size, &v)) return refuse("load of a register that may change by itself");
        if (sign) v = size == 1 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
        *out = konst(v);
        return true;
    }
    int e = 0;
    while (e < mem_n_ && mem_[e].addr != word_addr) e++;
    if (e == mem_n_) {
        if (mem_n_ == kMemWords) return refuse("too many memory words");
        uint32_t w;
        if (!bus_->load(word_addr, 4, &w)) return refuse("load outside memory");
        mem_[e] = MemWord{word_addr, w, Val{w, bit(kMem0 + e), static_cast<int8_t>(kMem0 + e)}, false};
        mem_n_++;
    }
    Val w = mem_[e].cur;
    used_ |= w.deps;
    if (size == 4) {
        *out = w;
        return true;
    }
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
        uint32_t w;
        if (!bus_->load(addr, 4, &w)) return refuse("store outside memory");
        mem_[e] = MemWord{addr, w, Val{w, bit(kMem0 + e), static_cast<int8_t>(kMem0 + e)}, false};
        mem_n_++;
    }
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
        if (!shifter(insn & ~(1u << 25), false, &off, &unused)) return false;
    } else {
        off = konst(insn & 0xFFF);
    }
    Val base = reg_val(rn, 8);
    bool writes_base = !pre || wb;
    if (writes_base && rn == 15) return refuse("write-back to the PC");
    Val moved = up ? add_val(base, off, base.v + off.v) : sub_val(base, off, base.v - off.v);
    Val at = pre ? moved : base;
    addr_deps_ |= at.deps;
    if (load) {
        if (writes_base && rd == rn) return refuse("load into its own base register");
        Val v;
        if (!load_word(at.v, byte ? 1 : 4, false, &v)) return false;
        if (writes_base) set_reg(rn, moved);
        if (rd == 15) return jump(mixed(v.v & ~3u, v.deps));
        set_reg(rd, v);
        return true;
    }
    if (byte) return refuse("byte store");
    if (rd == 15) return refuse("store of the PC");
    Val v = reg_val(rd, 12);
    if (!store_word(at.v, v)) return false;
    if (writes_base) set_reg(rn, moved);
    return true;
}

bool LoopPlan::halfword_transfer(uint32_t insn) {
    bool pre = insn & (1u << 24), up = insn & (1u << 23), imm = insn & (1u << 22);
    bool wb = insn & (1u << 21), load = insn & (1u << 20);
    unsigned rn = (insn >> 16) & 0xF, rd = (insn >> 12) & 0xF;
    unsigned sh = (insn >> 5) & 3;
    if (!load) return refuse("halfword store");
    if (!pre && wb) return refuse("unknown instruction");
    if (rd == 15) return refuse("halfword load into the PC");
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
    if (to_pc) return jump(mixed(pc_val.v & ~3u, pc_val.deps));
    return true;
}

bool LoopPlan::step(uint32_t insn) {
    if ((insn & 0x0FFFFFF0) == 0x012FFF10) {  // BX
        Val t = reg_val(insn & 0xF, 8);
        if (t.v & 3) return refuse("switch to Thumb state");
        return jump(t);
    }
    switch ((insn >> 25) & 7) {
    case 0:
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
        int32_t off = static_cast<int32_t>(insn << 8) >> 6;
        if (insn & (1u << 24)) set_reg(14, konst(pc_ + 4));
        return jump(konst(pc_ + 8 + static_cast<uint32_t>(off)));
    }
    default: return refuse("coprocessor or software interrupt");
    }
}

bool LoopPlan::analyze(const CoreState& s, LoopBus& bus) {
    bus_ = &bus;
    why_ = "";
    start_ = s;
    if (s.cpsr & (1u << 5)) return refuse("Thumb state");
    for (int r = 0; r < 15; r++) reg_[r] = Val{s.r[r], bit(r), static_cast<int8_t>(r)};
    for (int f = 0; f < 4; f++) {
        int loc = kFlag0 + f;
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
        if ((pc_ & 3) || !bus.fetch(pc_, &insn)) return refuse("code outside memory");
        pass_pc_[count++] = pc_;
        branched_ = false;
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
            end_[loc] = Val{0, bit(loc), static_cast<int8_t>(loc)};
        }
    }
    uint32_t changing = 0;
    for (int l = 0; l < kLocations; l++) {
        kind_[l] = Kind::Invariant;
        if (!(end_[l].base == l && end_[l].v == start_val_[l])) changing |= bit(l);
    }
    // A location the pass sets to the value it had, from values that do not change, has
    // that value in every pass (a polling loop's last reading, the flags of its test).
    for (bool again = true; again;) {
        again = false;
        for (int l = 0; l < kLocations; l++)
            if ((changing & bit(l)) && !(end_[l].deps & changing) && end_[l].v == start_val_[l]) {
                changing &= ~bit(l);
                again = true;
            }
    }
    counter_ = -1;
    for (int l = 0; l < kLocations; l++) {
        if ((changing & bit(l)) && end_[l].base == l) {
            if (counter_ >= 0) return refuse("two counters");
            counter_ = l;
        }
    }
    uint32_t cbit = counter_ >= 0 ? bit(counter_) : 0;
    if (counter_ >= 0) {
        step_ = end_[counter_].v - start_val_[counter_];
        if (step_ != 1 && step_ != 0xFFFFFFFFu) return refuse("a counter that moves by more than one");
        kind_[counter_] = Kind::Counter;
    }
    if (used_ & changing & ~cbit) return refuse("reads a value the pass changes before setting it");
    if (addr_deps_ & changing) return refuse("addresses that change from pass to pass");
    for (int l = 0; l < kLocations; l++) {
        if (!(changing & bit(l)) || l == counter_) continue;
        const Val& e = end_[l];
        if (!(e.deps & changing)) {
            kind_[l] = Kind::Constant;
        } else if ((e.deps & changing) != cbit) {
            return refuse("a value that depends on what the pass changes");
        } else if (l >= kFlag0 && l < kMem0) {
            const Flag& f = flag_[l - kFlag0];
            if ((f.op != FlagOp::Sub && f.op != FlagOp::Add) || f.a.base != counter_ || (f.b.deps & changing))
                return refuse("flags that depend on the counter in another way");
            kind_[l] = Kind::FlagOfCounter;
        } else if (e.base == counter_) {
            kind_[l] = Kind::Follower;
        } else {
            return refuse("a value that depends on the counter in another way");
        }
    }
    passes_ = UINT64_MAX;
    for (int i = 0; i < tests_n_; i++) {
        const Test& t = tests_[i];
        if (!(t.deps & changing)) continue;
        const Flag& z = t.z;
        if (t.deps & changing & ~cbit) return refuse("a condition on what the pass changes");
        if (((t.cond >> 1) != (kEq >> 1)) || (z.op != FlagOp::Sub && z.op != FlagOp::Add) || z.a.base != counter_ ||
            (z.a.deps & changing) != cbit || (z.b.deps & changing))
            return refuse("a condition on the counter other than equality");
        uint64_t stop;
        if (z.val.v) {
            stop = 1;  // equal now, so unequal in the next pass
        } else {
            uint32_t target = z.op == FlagOp::Sub ? z.b.v : 0u - z.b.v;
            stop = static_cast<uint32_t>((target - z.a.v) * step_);
        }
        passes_ = std::min(passes_, stop);
    }
    return true;
}

void LoopPlan::state_after(uint64_t j, CoreState* s, uint32_t* mem_addr, uint32_t* mem_value) const {
    *s = start_;
    uint32_t jj = static_cast<uint32_t>(j);
    auto value = [&](int l) -> uint32_t {
        switch (kind_[l]) {
        case Kind::Invariant: return start_val_[l];
        case Kind::Counter: return start_val_[l] + jj * step_;
        case Kind::Follower: return end_[l].v + (jj - 1) * step_;
        case Kind::Constant: return end_[l].v;
        case Kind::FlagOfCounter: {
            int fi = l - kFlag0;
            if (fi < 0 || fi > 3) break;
            const Flag& f = flag_[fi];
            uint32_t a = f.a.v + (jj - 1) * step_, b = f.b.v;
            uint32_t r = f.op == FlagOp::Sub ? a - b : a + b;
            switch (fi) {
            case N: return r >> 31;
            case Z: return r == 0;
            case C: return f.op == FlagOp::Sub ? a >= b : r < a;
            default:
                return f.op == FlagOp::Sub ? ((a ^ b) & (a ^ r)) >> 31 : (~(a ^ b) & (a ^ r)) >> 31;
            }
        }
        }
        return start_val_[l];
    };
    for (int r = 0; r < 15; r++) s->r[r] = value(r);
    s->r[15] = head_pc_;
    uint32_t cpsr = start_.cpsr & 0x0FFFFFFFu;
    for (int f = 0; f < 4; f++) cpsr |= (value(kFlag0 + f) & 1) << (31 - f);
    s->cpsr = cpsr;
    if (mem_stored_ >= 0) {
        *mem_addr = mem_[mem_stored_].addr;
        *mem_value = value(kMem0 + mem_stored_);
    }
}

}  // namespace sim
