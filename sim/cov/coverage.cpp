/*
 * Turns the core's block entries into execution counts per instruction and then into lcov text.
 * open must come first, since it sizes the tables that the callbacks registered by attach index.
 * During a run only block entries are counted, and a stop inside a block corrects the last entry.
 * instruction_counts later spreads the blocks over their instructions and adds the passes of
 * skipped loops. lcov_tracefile joins those counts to the line rows and functions of the image,
 * and write_lcov puts the result under the repository's root.
 */
#include "cov/coverage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "cpu/cpu.h"

namespace sim::cov {

namespace fs = std::filesystem;

bool Coverage::open(const std::string& image, std::string* err) {
    if (!read_image_debug(image, &debug_, err)) return false;
    // One slot per halfword, rounded up: 5 bytes of code give 3 slots. Until this runs n_ is 0 and
    // count_block drops every entry.
    blocks_.assign((debug_.code_hi - debug_.code_lo + 1) / 2, Block{});
    passed_.assign(blocks_.size(), 0);
    // Points into blocks_, so it must be set again whenever that vector is reallocated.
    table_ = blocks_.data();
    n_ = static_cast<uint32_t>(blocks_.size());
    lo_ = debug_.code_lo;
    other_.clear();
    return true;
}

void Coverage::attach(Cpu& cpu) {
    Cpu::BlockObserver o;
    o.enter = [](uint32_t addr, uint32_t size, void* self) { static_cast<Coverage*>(self)->count_block(addr, size); };
    o.stopped = [](uint32_t pc, void* self) { static_cast<Coverage*>(self)->core_stopped(pc); };
    o.passed = [](const uint32_t* addrs, uint32_t n, uint64_t passes, void* self) {
        static_cast<Coverage*>(self)->loop_passed(addrs, n, passes);
    };
    // The callbacks capture nothing and find this object through the raw pointer, so it must stay
    // at its address while the core can still call them.
    o.user = this;
    cpu.observe_blocks(o);
}

void Coverage::core_stopped(uint32_t pc) {
    uint32_t addr = last_addr_, size = last_size_;
    last_size_ = 0;  // a later stop is not in this block
    // Unsigned: a pc below addr wraps to a large number and returns here too, as does any pc once
    // last_size_ is 0.
    if (pc - addr >= size) return;  // the block ran to its end
    // Take back the entry counted for the whole block, and count the part that ran.
    uint32_t i = (addr - lo_) >> 1;
    if (i >= n_) return;
    // The entry is taken back from wherever count_block put it. A slot whose count falls to 0 can
    // be claimed by another size, so one size may have counts both here and in other_; their sum
    // is what matters.
    if (table_[i].size == size && table_[i].count > 0) {
        table_[i].count--;
    } else if (auto it = other_.find((uint64_t(addr) << 32) | size); it != other_.end()) {
        if (--it->second == 0) other_.erase(it);
    }
    // A block of 16 bytes at 0x100 stopped at 0x108 becomes an entry of 8 bytes; stopped at 0x100
    // itself, nothing ran and nothing is counted.
    if (pc != addr) count_block(addr, pc - addr);
    last_size_ = 0;  // count_block took the part for the last block
}

void Coverage::loop_passed(const uint32_t* addrs, uint32_t n, uint64_t passes) {
    for (uint32_t k = 0; k < n; k++) {
        // An address below lo_ wraps to a large index and fails the bounds test.
        uint32_t i = (addrs[k] - lo_) >> 1;
        if (i < passed_.size()) passed_[i] += passes;
    }
}

std::vector<uint64_t> Coverage::instruction_counts() const {
    std::vector<uint64_t> counts = passed_;
    auto add = [&](uint32_t addr, uint32_t size, uint64_t n) {
        // The end is computed in 64 bits so that it cannot wrap, then clipped to the code. A block
        // of size 0 still counts its first instruction.
        uint32_t end = std::min<uint64_t>(uint64_t(addr) + std::max<uint32_t>(size, 1), debug_.code_hi);
        // Steps by instruction, so the second halfword of an ARM instruction stays 0: 8 bytes of
        // ARM code at code_lo fill slots 0 and 2, and 4 bytes of Thumb code slots 0 and 1.
        for (uint32_t pc = addr; pc < end; pc += debug_.insn_size(pc)) counts[(pc - debug_.code_lo) >> 1] += n;
    };
    for (size_t i = 0; i < blocks_.size(); i++)
        if (blocks_[i].count) add(debug_.code_lo + uint32_t(i) * 2, blocks_[i].size, blocks_[i].count);
    for (const auto& [key, n] : other_) add(uint32_t(key >> 32), uint32_t(key), n);
    return counts;
}

namespace {

// With a statement row run 3 times and another row run 10 times, the line reports 3; without a
// statement row it reports 10.
struct LineCount {
    bool has_stmt = false;
    uint64_t stmt = 0;  // the most executions of an instruction of its statement rows
    uint64_t any = 0;   // the same over all its rows
    uint64_t count() const { return has_stmt ? stmt : any; }
};

struct FileRecord {
    std::map<uint32_t, LineCount> lines;
    struct Fn {
        uint32_t line;
        std::string name;
        uint64_t count;
    };
    std::vector<Fn> functions;
};

// The path of file relative to root, or empty when it lies outside.
std::string relative_to(const std::string& file, const std::string& root) {
    // Compares whole path components, so /w/sim2/a.c is outside /w/sim although the strings share
    // a prefix.
    fs::path rel = fs::path(file).lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return "";
    return rel.string();
}

}  // namespace

std::string lcov_tracefile(const ImageDebug& d, const std::vector<uint64_t>& counts, const std::string& root) {
    auto at = [&](uint32_t addr) -> uint64_t {
        uint32_t i = (addr - d.code_lo) >> 1;
        return addr >= d.code_lo && i < counts.size() ? counts[i] : 0;
    };
    std::vector<std::string> rel(d.files.size());
    for (size_t i = 0; i < d.files.size(); i++) rel[i] = relative_to(d.files[i], root);

    std::map<std::string, FileRecord> records;  // sorted by path
    std::unordered_map<uint32_t, size_t> first_row;  // address -> first row there
    for (size_t r = 0; r < d.rows.size(); r++) {
        const LineRow& row = d.rows[r];
        // emplace keeps the row already there, so the first row at an address gives a function its
        // file and line.
        first_row.emplace(row.addr, r);
        if (rel[row.file].empty()) continue;
        uint64_t n = at(row.addr);
        // A row whose end equals its address skips the loop and keeps the count of its own
        // address.
        for (uint32_t pc = row.addr; pc < row.end; pc += d.insn_size(pc)) n = std::max(n, at(pc));
        LineCount& line = records[rel[row.file]].lines[row.line];
        line.any = std::max(line.any, n);
        if (row.stmt) {
            line.has_stmt = true;
            line.stmt = std::max(line.stmt, n);
        }
    }
    for (const Function& f : d.functions) {
        auto it = first_row.find(f.addr);
        if (it == first_row.end()) continue;
        const LineRow& row = d.rows[it->second];
        if (rel[row.file].empty()) continue;
        uint64_t calls = at(f.addr);
        // A function called twice, with inlined copies entered 5 and 0 times, gets 7.
        for (uint32_t e : f.inlined) calls += at(e);
        auto& fns = records[rel[row.file]].functions;
        // One name twice in a file (a static inline function of a header, compiled into
        // several units): one function, its calls added up.
        auto same = std::find_if(fns.begin(), fns.end(), [&](const FileRecord::Fn& g) { return g.name == f.name; });
        if (same != fns.end())
            same->count += calls;
        else
            fns.push_back({row.line, f.name, calls});
    }

    std::string out;
    auto put = [&out](const std::string& s) {
        out += s;
        out += '\n';
    };
    for (auto& [path, rec] : records) {
        std::sort(rec.functions.begin(), rec.functions.end(), [](const FileRecord::Fn& a, const FileRecord::Fn& b) {
            return a.line != b.line ? a.line < b.line : a.name < b.name;
        });
        put("SF:" + path);
        size_t fnh = 0, lh = 0;
        for (const auto& f : rec.functions) put("FN:" + std::to_string(f.line) + "," + f.name);
        for (const auto& f : rec.functions) {
            put("FNDA:" + std::to_string(f.count) + "," + f.name);
            fnh += f.count > 0;
        }
        put("FNF:" + std::to_string(rec.functions.size()));
        put("FNH:" + std::to_string(fnh));
        for (const auto& [line, c] : rec.lines) {
            put("DA:" + std::to_string(line) + "," + std::to_string(c.count()));
            lh += c.count() > 0;
        }
        put("LF:" + std::to_string(rec.lines.size()));
        put("LH:" + std::to_string(lh));
        put("end_of_record");
    }
    return out;
}

std::string repository_root(const std::string& dir) {
    if (dir.empty()) return "";
    std::error_code ec;
    for (fs::path p = fs::path(dir).lexically_normal(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / ".git", ec)) return p.string();
        // The parent of "/" is "/" itself, so the loop needs this to end; a relative path ends by
        // becoming empty instead.
        if (p == p.parent_path()) break;
    }
    return "";
}

bool Coverage::write_lcov(const std::string& path, std::string* err) const {
    std::string root = repository_root(debug_.entry_comp_dir);
    if (root.empty()) root = fs::current_path().string();
    std::string text = lcov_tracefile(debug_, instruction_counts(), root);
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        *err = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a failed write; buffered data may
    // also fail only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        *err = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace sim::cov
