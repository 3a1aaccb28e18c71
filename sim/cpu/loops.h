// Loops the core may pass through in one step: polling loops and counting loops.
//
// From the core's state at some instruction, one pass of the code is interpreted (ARM or
// Thumb state, whichever the core is in; a Thumb instruction is taken as the ARM instruction
// it stands for) until the PC comes back to that instruction. Each value is followed with
// what it depends on: which locations (registers r0..r14, the flags, a memory word) it takes
// from the state at the start of the pass, and whether it is that location plus a fixed
// offset. After the pass every location is one of:
//   - unchanged, or set to a value that depends on nothing that changes (so every later pass
//     gives it again): a polling loop has only these;
//   - the counter: a location the pass moves by +1 or -1 (a delay loop's counter in SDRAM);
//   - the counter of the pass plus a fixed offset (the copy of the counter in a register).
// A branch or conditional instruction whose flags depend on the counter must test the flags
// of a compare, subtraction or addition of the counter (plus an offset) and a fixed value,
// in either order and with any condition (bne, bgt, bcs, blt, ...), so the first pass that
// takes the other way can be worked out: that pass is left to the core. Anything else is
// refused: stores other than to one word of SDRAM, register writes to the chip (a second
// word, a FIFO, a strobe), reads of registers whose value may change without an event
// (LoopBus::load says which may be read), mode or state changes, software interrupts,
// coprocessors, Thumb calls (BL), unknown instructions.
//
// The result is exact: the state after j passes (j up to the pass that leaves or changes
// course) is what the core would reach by running them, provided no event changes a
// register the loop reads in the meantime, which the caller guarantees by stopping before
// the next event.
#pragma once

#include <cstdint>

namespace sim {

class LoopBus {
public:
    virtual ~LoopBus() = default;
    // An instruction word of ROM or SDRAM (addr a multiple of 4; a Thumb instruction is
    // the half of it at its address).
    virtual bool fetch(uint32_t addr, uint32_t* insn) = 0;
    // addr is in ROM or SDRAM / in SDRAM.
    virtual bool memory(uint32_t addr) = 0;
    virtual bool writable(uint32_t addr) = 0;
    // A data read of ROM or SDRAM (size 1, 2 or 4, aligned), or of a special register whose
    // read has no effect and whose value changes only with the models' state; false for
    // anything else (the loop is then not passed over).
    virtual bool load(uint32_t addr, unsigned size, uint32_t* value) = 0;
};

struct CoreState {
    uint32_t r[16];  // r0..r15 of the current mode; r[15] is the PC of the next instruction
    uint32_t cpsr;
};

class LoopPlan {
public:
    // Interprets one pass from s (in the state s.cpsr's T bit gives). False when the code from s is not a loop that
    // can be passed over.
    bool analyze(const CoreState& s, LoopBus& bus);

    uint32_t pass_instructions() const { return pass_len_; }
    // The address of each instruction of the pass, in order (pass_instructions() of them),
    // those whose condition failed included: what a pass passed over would have run.
    const uint32_t* pass_addresses() const { return pass_pc_; }
    // How many passes from the start state run exactly as the first one (at least 1).
    uint64_t passes() const { return passes_; }
    bool writes_memory() const { return mem_stored_ >= 0; }

    // The state after j passes, 1 <= j <= passes(): registers and flags in *s, and the
    // memory word the loop writes (when writes_memory()).
    void state_after(uint64_t j, CoreState* s, uint32_t* mem_addr, uint32_t* mem_value) const;

    // Why the last analyze() refused, for tests and traces.
    const char* refusal() const { return why_; }

    // Locations followed: r0..r14, the flags N, Z, C, V, and up to kMemWords words of memory.
    static constexpr int kFlag0 = 15;
    static constexpr int kMem0 = 19;
    static constexpr int kMemWords = 8;
    static constexpr int kLocations = kMem0 + kMemWords;
    static constexpr uint32_t kMaxPass = 128;  // instructions in one pass

    struct Val {
        uint32_t v = 0;     // the value in the first pass
        uint32_t deps = 0;  // bit L: depends on location L's value at the start of the pass
        int8_t base = -1;   // >= 0: v is location base's start value plus an offset that
                            // does not depend on base
    };
    // A flag and how the instruction that set it got it (for the flags after j passes).
    enum class FlagOp : uint8_t { None, Sub, Add, Other };
    struct Flag {
        Val val;  // 0 or 1
        FlagOp op = FlagOp::None;
        Val a, b;  // the operands of a Sub (a - b) or an Add (a + b)
    };

private:
    enum class Kind : uint8_t { Invariant, Counter, Follower, Constant, FlagOfCounter };
    bool refuse(const char* why) {
        why_ = why;
        return false;
    }
    bool step(uint32_t insn);
    bool step_thumb(uint32_t insn);
    bool data_processing(uint32_t insn);
    bool single_transfer(uint32_t insn);
    bool halfword_transfer(uint32_t insn);
    bool block_transfer(uint32_t insn);
    bool load_word(uint32_t addr, unsigned size, bool sign, Val* out);
    bool store_word(uint32_t addr, const Val& v);
    bool jump(const Val& target);
    Val reg_val(unsigned r, uint32_t pc_offset);
    void set_reg(unsigned r, const Val& v);
    bool condition(uint32_t cond);
    Val flag_val(int f);
    void set_flags_nz(const Val& r, uint32_t deps);
    void set_flags_arith(FlagOp op, const Val& a, const Val& b, const Val& r, bool c, bool v);
    bool shifter(uint32_t insn, bool reg_shift_allowed, Val* out, Val* carry);
    bool interpret(const CoreState& s);
    bool finish(const CoreState& s);
    bool seed_early();
    Val start_of(int l, uint32_t v) const;
    uint32_t jump_mask() const { return thumb_ ? ~1u : ~3u; }

    // The pass in progress.
    LoopBus* bus_ = nullptr;
    uint32_t head_pc_ = 0;
    uint32_t pc_ = 0;  // address of the instruction being interpreted
    bool thumb_ = false;
    uint32_t pass_pc_[kMaxPass] = {};
    bool branched_ = false;
    Val reg_[15];
    Flag flag_[4];  // N, Z, C, V
    uint32_t used_ = 0;   // locations whose start value the pass read
    uint32_t addr_deps_ = 0;  // locations that addresses and branch targets depend on
    struct MemWord {
        uint32_t addr;
        uint32_t start;
        Val cur;
        bool stored;
    };
    MemWord mem_[kMemWords];
    int mem_n_ = 0;
    int mem_stored_ = -1;  // the word the pass writes
    struct Test {
        uint32_t cond;
        uint32_t deps;  // of the flags the condition reads
        Flag f[4];      // the flags then
        bool taken;
    };
    static constexpr int kMaxTests = 16;
    Test tests_[kMaxTests];
    int tests_n_ = 0;
    // A flag of a compare, subtraction or addition of the counter and a fixed value; that
    // flag (0 N .. 3 V) with the counter moved by delta; a test's condition then.
    bool counter_flag(const Flag& f, uint32_t changing) const;
    uint32_t flag_at(const Flag& f, int which, uint32_t delta) const;
    bool condition_at(const Test& t, uint32_t delta) const;

    // Locations read before the pass sets them, taken as what the pass before left.
    uint32_t early_ = 0;
    uint32_t changing_ = 0;
    uint32_t seeded_ = 0;
    Val seed_[kLocations];
    Flag seed_flag_[4];

    // The result.
    CoreState start_{};
    uint32_t start_val_[kLocations] = {};
    Val end_[kLocations];
    Kind kind_[kLocations] = {};
    int counter_ = -1;
    uint32_t step_ = 0;  // the counter's change per pass (1 or 0xFFFFFFFF)
    uint32_t pass_len_ = 0;
    uint64_t passes_ = 0;
    const char* why_ = "";
};

}  // namespace sim
