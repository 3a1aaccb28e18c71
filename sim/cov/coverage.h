// Coverage of an ARM image run on the board: which instructions the core executed, how
// often, and the same by source line and by function, as an lcov tracefile.
//
// Counting is by translated block: the CPU reports each block it enters (start, size), and
// every instruction of the block counts as executed once; when the core stops inside a block
// (a slice's end, a register access that stops it, an abort) only the part before the stop
// counts, and the rest counts when it runs. An ARM conditional instruction whose condition
// fails still counts. The loops fast-forward passes over count as if they had run.
// The core's own block hook calls count_block: one indexed increment per block entered
// (about 2 % of a run's time, measured); without coverage the hook only finds no observer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cov/image_debug.h"

namespace sim {
class Cpu;
}

namespace sim::cov {

class Coverage {
public:
    // Reads the image's code layout, symbols and line table. False with a message for the
    // user when the image cannot be read or carries no line table.
    bool open(const std::string& image, std::string* err);
    // Starts counting the blocks the core enters in the image's code (before the run).
    void attach(Cpu& cpu);

    // One entry into the block [addr, addr + size).
    void count_block(uint32_t addr, uint32_t size) {
        uint32_t i = (addr - lo_) >> 1;
        if (i >= n_) return;
        Block& b = table_[i];
        if (b.size == size) {
            b.count++;
        } else if (b.count == 0) {
            b.size = size;
            b.count = 1;
        } else {
            other_[(uint64_t(addr) << 32) | size]++;
        }
        last_addr_ = addr;
        last_size_ = size;
    }
    // The core stopped before completing the instruction at pc: when that lies inside the
    // last block entered, only the part of the block before it ran.
    void core_stopped(uint32_t pc);
    // Fast-forward passed over a loop: each of the n instructions at addrs ran passes times.
    void loop_passed(const uint32_t* addrs, uint32_t n, uint64_t passes);

    // Executions of each instruction, indexed by (address - code_lo) / 2 (zero where no
    // instruction starts).
    std::vector<uint64_t> instruction_counts() const;

    // Writes the tracefile (through a temporary file, so a reader never sees half of it).
    bool write_lcov(const std::string& path, std::string* err) const;

    const ImageDebug& debug() const { return debug_; }

private:
    struct Block {
        uint32_t size = 0;
        uint64_t count = 0;
    };
    // What the hook reads, together: blocks_'s data, its size and the first address.
    Block* table_ = nullptr;
    uint32_t n_ = 0;
    uint32_t lo_ = 0;
    ImageDebug debug_;
    std::vector<Block> blocks_;  // by start address: (addr - code_lo) / 2
    // Blocks that start where a block of another size was met first (a block entered in its
    // middle after a stop starts a shorter one, for instance).
    std::map<uint64_t, uint64_t> other_;
    uint32_t last_addr_ = 0, last_size_ = 0;  // the block entered last
    std::vector<uint64_t> passed_;  // executions fast-forward passed over, per instruction
};

// The lcov tracefile of an image's run: one record per source file under root (paths
// relative to it; files elsewhere, such as the toolchain's, are left out), with FN/FNDA
// for the functions, DA for every line that has code, and the FNF/FNH and LF/LH totals.
// counts as from Coverage::instruction_counts(). A line's count is the most times an
// instruction of its statements ran (DWARF is_stmt rows: an instruction the optimiser
// hoisted out of a branch into the code before it does not make the branch's line run),
// or of any of its rows when it has no statement row. A function's count is the times its
// first instruction and the first instructions of its inlined copies ran.
std::string lcov_tracefile(const ImageDebug& debug, const std::vector<uint64_t>& counts, const std::string& root);

// The repository the image was built in: the nearest directory at or above dir that holds
// a .git; empty when there is none.
std::string repository_root(const std::string& dir);

}  // namespace sim::cov
