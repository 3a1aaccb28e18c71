// Reading an image's code layout, symbols and line table with elfutils (libelf, libdw).
#include "cov/image_debug.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace sim::cov {

// Finds the last mark at or below addr, which needs marks sorted by address. With an ARM mark at
// 0x100 and a Thumb mark at 0x140, 0x13c gives 4 and 0x140 gives 2. An address before the first
// mark counts as ARM, and so does data, whose marks have thumb false. Thumb code always steps by
// 2, so a 4-byte BL is walked as two halves.
unsigned ImageDebug::insn_size(uint32_t addr) const {
    auto it = std::upper_bound(marks.begin(), marks.end(), addr, [](uint32_t a, const Mark& m) { return a < m.addr; });
    if (it == marks.begin()) return 4;
    return std::prev(it)->thumb ? 2 : 4;
}

namespace {

// Half-open: hi is the first address after the range.
struct Range {
    uint32_t lo, hi;
};

bool in_ranges(const std::vector<Range>& rs, uint32_t a) {
    return std::any_of(rs.begin(), rs.end(), [a](const Range& r) { return a >= r.lo && a < r.hi; });
}

// The ARM ELF mapping symbols: "$a" (ARM code), "$t" (Thumb code), "$d" (data), each
// possibly followed by ".something".
int mapping_kind(const char* name) {
    // Tests name[1] before name[2] so that a lone "$" is not read past its end. "$t" and "$t.12"
    // give 't', "$tx" gives 0.
    if (name[0] != '$' || !name[1] || (name[2] && name[2] != '.')) return 0;
    return name[1] == 'a' || name[1] == 't' || name[1] == 'd' ? name[1] : 0;
}

// Owns the file descriptor and the two library handles for one read. The early returns in read
// leave the closing to the destructor; a second read on the same object would overwrite handles
// still open.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}
    ~Reader() {
        // Closed in the reverse order of opening, since the DWARF handle works on the ELF handle
        // and that one on the descriptor.
        if (dbg_) dwarf_end(dbg_);
        if (elf_) elf_end(elf_);
        if (fd_ >= 0) close(fd_);
    }
    bool read(ImageDebug* out, std::string* err, bool lines = true);

private:
    bool fail(std::string* err, const std::string& why) {
        if (err) *err = why;
        return false;
    }
    void read_symbols(ImageDebug* out);
    void read_lines(ImageDebug* out);
    void read_inlined(ImageDebug* out);

    std::string path_;
    int fd_ = -1;
    Elf* elf_ = nullptr;
    Dwarf* dbg_ = nullptr;
    std::vector<Range> code_;
    uint32_t entry_ = 0;
};

// The order of steps matters: the code ranges come first because symbols and rows are filtered by
// them, and the functions must be sorted and free of aliases before read_inlined stores copies by
// their index. A failure can leave out partly filled.
bool Reader::read(ImageDebug* out, std::string* err, bool lines) {
    *out = ImageDebug{};
    // libelf requires this call before elf_begin.
    elf_version(EV_CURRENT);
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return fail(err, std::strerror(errno));
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    GElf_Ehdr eh;
    if (!elf_ || elf_kind(elf_) != ELF_K_ELF || !gelf_getehdr(elf_, &eh)) return fail(err, "not an ELF file");
    if (gelf_getclass(elf_) != ELFCLASS32 || eh.e_machine != EM_ARM) return fail(err, "not a 32-bit ARM ELF file");
    // Bit 0 of an ARM entry address selects Thumb state and is not part of the address: 0x8001
    // means code at 0x8000.
    entry_ = static_cast<uint32_t>(eh.e_entry) & ~1u;

    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf_, scn));) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh)) continue;
        if ((sh.sh_flags & SHF_ALLOC) && (sh.sh_flags & SHF_EXECINSTR) && sh.sh_size > 0 &&
            sh.sh_addr + sh.sh_size <= 0x100000000ull)
            code_.push_back({static_cast<uint32_t>(sh.sh_addr), static_cast<uint32_t>(sh.sh_addr + sh.sh_size)});
    }
    if (code_.empty()) return fail(err, "has no executable section");
    // The span covers all code sections and the gaps between them: [0, 0x100) and [0x1000, 0x1200)
    // give 0 to 0x1200. Whether an address is really code is therefore asked of code_, not of this
    // span.
    out->code_lo = code_.front().lo;
    out->code_hi = code_.front().hi;
    for (const Range& r : code_) {
        out->code_lo = std::min(out->code_lo, r.lo);
        out->code_hi = std::max(out->code_hi, r.hi);
    }

    read_symbols(out);
    if (!lines) return true;
    dbg_ = dwarf_begin_elf(elf_, DWARF_C_READ, nullptr);
    if (dbg_) read_lines(out);
    // Covers both an image without DWARF data, where read_lines was not called, and one whose rows
    // all lie outside the code.
    if (out->rows.empty()) return fail(err, "has no line table for its code (build it with -g)");
    read_inlined(out);
    return true;
}

void Reader::read_symbols(ImageDebug* out) {
    // Built alongside the real marks because only the end of the walk tells whether the image has
    // mapping symbols.
    std::vector<ImageDebug::Mark> from_functions;
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf_, scn));) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        size_t n = sh.sh_size / sh.sh_entsize;
        for (size_t i = 0; i < n; i++) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
            const char* name = elf_strptr(elf_, sh.sh_link, sym.st_name);
            if (!name) continue;
            uint32_t value = static_cast<uint32_t>(sym.st_value);
            int type = GELF_ST_TYPE(sym.st_info);
            // Mapping symbols have no type; a function or object that merely has such a name goes
            // on to the branches below.
            if (int kind = mapping_kind(name); kind && type == STT_NOTYPE) {
                if (in_ranges(code_, value)) out->marks.push_back({value, kind == 't'});
            } else if (type == STT_FUNC && sym.st_size > 0 && in_ranges(code_, value & ~1u)) {
                // A Thumb function's symbol value is odd. The stored address has bit 0 cleared, to
                // match block addresses and line rows, and the bit itself goes into the mark.
                out->functions.push_back({value & ~1u, static_cast<uint32_t>(sym.st_size), name, {}});
                from_functions.push_back({value & ~1u, (value & 1) != 0});
            } else if (type == STT_OBJECT && sym.st_shndx != SHN_UNDEF) {
                out->objects.push_back({value, static_cast<uint32_t>(sym.st_size), name});
            }
        }
    }
    // An image stripped of its mapping symbols: the functions' Thumb bit tells the state.
    if (out->marks.empty()) out->marks = std::move(from_functions);
    // insn_size searches this by bisection. The sort is stable, so of several marks at one address
    // the last in the symbol table decides.
    std::stable_sort(out->marks.begin(), out->marks.end(),
                     [](const ImageDebug::Mark& a, const ImageDebug::Mark& b) { return a.addr < b.addr; });
    std::stable_sort(out->objects.begin(), out->objects.end(),
                     [](const DataSymbol& a, const DataSymbol& b) { return a.addr < b.addr; });
    // Aliases (two names for one address) would count one function twice: the first name
    // in the symbol table stays.
    std::stable_sort(out->functions.begin(), out->functions.end(),
                     [](const Function& a, const Function& b) { return a.addr < b.addr; });
    // unique drops only neighbours, so it relies on the sort just above.
    out->functions.erase(std::unique(out->functions.begin(), out->functions.end(),
                                     [](const Function& a, const Function& b) { return a.addr == b.addr; }),
                         out->functions.end());
}

void Reader::read_lines(ImageDebug* out) {
    // Shared by all units, so a header used by several of them gets one file number.
    std::unordered_map<std::string, uint32_t> file_ids;
    Dwarf_Off off = 0, next;
    size_t header;
    while (dwarf_nextcu(dbg_, off, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines* lines = nullptr;
        size_t n = 0;
        // The offset from dwarf_nextcu is that of the unit's header; its top entry lies header
        // bytes further on.
        if (dwarf_offdie(dbg_, off + header, &cu) && dwarf_getsrclines(&cu, &lines, &n) == 0) {
            Dwarf_Attribute attr;
            const char* comp = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attr));
            std::filesystem::path comp_dir = comp ? comp : "";
            bool holds_entry = false;
            for (size_t i = 0; i < n; i++) {
                Dwarf_Line* l = dwarf_onesrcline(lines, i);
                Dwarf_Addr addr = 0;
                int lineno = 0;
                bool end_seq = false, stmt = false;
                if (!l || dwarf_lineaddr(l, &addr) != 0 || dwarf_lineno(l, &lineno) != 0 ||
                    dwarf_lineendsequence(l, &end_seq) != 0 || end_seq || lineno <= 0 ||
                    dwarf_linebeginstatement(l, &stmt) != 0)
                    continue;
                // The row covers the code up to the next row of its sequence.
                Dwarf_Addr end = addr;
                // The end-of-sequence row, skipped on its own turn, still closes the row before
                // it: addresses 0x100, 0x104 and an end at 0x10a give [0x100, 0x104) and [0x104,
                // 0x10a). When the next address is not higher, the row stays empty with end equal
                // to addr.
                if (Dwarf_Line* nl = i + 1 < n ? dwarf_onesrcline(lines, i + 1) : nullptr) {
                    Dwarf_Addr na;
                    if (dwarf_lineaddr(nl, &na) == 0 && na > addr) end = na;
                }
                if (addr >= 0x100000000ull || !in_ranges(code_, static_cast<uint32_t>(addr))) continue;
                end = std::min<Dwarf_Addr>(end, out->code_hi);
                const char* src = dwarf_linesrc(l, nullptr, nullptr);
                if (!src) continue;
                std::filesystem::path p = src;
                if (p.is_relative()) p = comp_dir / p;
                // Normalised as text, so that a/../b.c and b.c in one directory become the same
                // file.
                std::string file = p.lexically_normal().string();
                // The number offered is the next free index in files; emplace ignores it when the
                // path is already known.
                auto [it, added] = file_ids.emplace(file, static_cast<uint32_t>(out->files.size()));
                if (added) out->files.push_back(file);
                out->rows.push_back({static_cast<uint32_t>(addr), static_cast<uint32_t>(end), it->second,
                                     static_cast<uint32_t>(lineno), stmt});
                // An empty row still covers its own address, hence addr + 1.
                if (entry_ >= addr && entry_ < std::max<Dwarf_Addr>(end, addr + 1)) holds_entry = true;
            }
            // The first unit whose rows cover the entry point gives its directory, from which
            // write_lcov looks for the repository.
            if (holds_entry && out->entry_comp_dir.empty()) out->entry_comp_dir = comp_dir.string();
        }
        off = next;
    }
}

// The name an inlined copy's function has in the symbol table: its linkage name, or its
// plain name (C linkage, main).
const char* linkage_name(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    // The linkage name is tried first because the symbol table holds a C++ function under its
    // mangled name. An inlined copy usually refers to the function's own entry for its name, and
    // dwarf_attr_integrate follows that reference.
    for (int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name})
        if (const char* s = dwarf_formstring(dwarf_attr_integrate(die, at, &attr))) return s;
    return nullptr;
}

struct Inlined {
    std::string name;
    uint32_t entry;
};

// Walks the whole tree below parent, going into inlined copies as well, so that a function inlined
// into another inlined one is found too.
void collect_inlined(Dwarf_Die* parent, std::vector<Inlined>* found) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
        if (dwarf_tag(&child) == DW_TAG_inlined_subroutine) {
            Dwarf_Addr entry = 0;
            // A copy without an entry address takes the start of its first range. With no range
            // either, entry is 0 and the copy is dropped below.
            if (dwarf_entrypc(&child, &entry) != 0) {
                Dwarf_Addr base, lo, hi;
                if (dwarf_ranges(&child, 0, &base, &lo, &hi) <= 0) lo = 0;
                entry = lo;
            }
            const char* name = linkage_name(&child);
            if (name && entry > 0 && entry < 0x100000000ull) found->push_back({name, static_cast<uint32_t>(entry)});
        }
        collect_inlined(&child, found);
    } while (dwarf_siblingof(&child, &child) == 0);
}

// The inlined copies of each function, by its name; where a name belongs to several
// functions (static functions of several units), a copy goes to the one of its own unit.
void Reader::read_inlined(ImageDebug* out) {
    // Holds indexes into functions, which stay valid here because only the inlined lists grow.
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    for (size_t i = 0; i < out->functions.size(); i++) by_name[out->functions[i].name].push_back(i);
    Dwarf_Off off = 0, next;
    size_t header;
    while (dwarf_nextcu(dbg_, off, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        if (dwarf_offdie(dbg_, off + header, &cu)) {
            std::vector<Inlined> found;
            collect_inlined(&cu, &found);
            for (const Inlined& c : found) {
                auto it = by_name.find(c.name);
                // A function inlined everywhere may have no symbol, and its copies are then left
                // out.
                if (it == by_name.end() || !in_ranges(code_, c.entry)) continue;
                for (size_t i : it->second) {
                    // With a unique name the copy may come from any unit. With a shared one, only
                    // a function whose address lies in this unit takes it.
                    if (it->second.size() > 1 && dwarf_haspc(&cu, out->functions[i].addr) != 1) continue;
                    out->functions[i].inlined.push_back(c.entry);
                }
            }
        }
        off = next;
    }
}

}  // namespace

bool read_image_debug(const std::string& path, ImageDebug* out, std::string* err) {
    Reader r(path);
    return r.read(out, err);
}

bool read_image_symbols(const std::string& path, ImageDebug* out, std::string* err) {
    Reader r(path);
    // Stops after the symbols, so an image built without a line table is accepted here.
    return r.read(out, err, false);
}

}  // namespace sim::cov
