/*
 * Routes each access by region: ROM and SDRAM are byte buffers, special registers go to the device
 * found through a page index, and the latches go to callbacks. A load reads and checks the file
 * into locals first, then replaces image_, rebuilds layout_, whose spans point into image_, and
 * writes to SDRAM only what differs. The rewritten ranges gather in changed_ until take_changed
 * hands them over.
 */
#include "core/memory.h"

#include "core/files.h"

#include <elf.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/log.h"

namespace sim {

// Only the address of this entry matters: it marks a page shared by several models, and find
// replaces it before looking at any field.
const MemoryMap::Mapping MemoryMap::kSeveral{0, 0, nullptr};

// With no image yet the layout is one zero span over all of SDRAM, so reload_image works before
// any load and clears the memory.
MemoryMap::MemoryMap() : rom_(kRomSize, 0), sdram_(kSdramSize, 0), pages_(kSfrSize >> kPageShift, nullptr) {
    layout_image();
}

void MemoryMap::map(uint32_t base, uint32_t size, Device& dev) {
    // Summed in 64 bits, since a base near the top of the address space would wrap in 32 bits:
    // 0xFFFFF000 + 0x2000 would end at 0x1000 and pass the check below.
    uint64_t end = uint64_t(base) + size;
    if (size == 0 || base < kSfrBase || end > uint64_t(kSfrBase) + kSfrSize)
        throw std::logic_error(std::string("memory map: ") + dev.name() + " lies outside the special-register window");
    // Ranges are half open, so a model may start exactly where another one ends.
    for (const auto& m : maps_)
        if (base < uint64_t(m.base) + m.size && m.base < end)
            throw std::logic_error(std::string("memory map: ") + dev.name() + " overlaps " + m.dev->name());
    maps_.push_back({base, size, &dev});
    std::sort(maps_.begin(), maps_.end(), [](const Mapping& a, const Mapping& b) { return a.base < b.base; });
    // Growing and sorting maps_ moves its entries, so the pointers kept in pages_ must be rebuilt
    // after every change.
    index_pages();
}

void MemoryMap::index_pages() {
    std::fill(pages_.begin(), pages_.end(), nullptr);
    // The last page is taken from the last byte, not from the end: offset 0x100000 with size
    // 0x1000 covers page 0x100 only, where the end itself would also claim page 0x101.
    for (const Mapping& m : maps_)
        for (uint32_t p = (m.base - kSfrBase) >> kPageShift; p <= (m.base + m.size - 1 - kSfrBase) >> kPageShift; p++)
            pages_[p] = pages_[p] ? &kSeveral : &m;
}

const MemoryMap::Mapping* MemoryMap::find(uint32_t addr) const {
    // An address below the window wraps to a huge unsigned value, so one comparison checks both
    // ends.
    if (addr - kSfrBase >= kSfrSize) return nullptr;
    const Mapping* m = pages_[(addr - kSfrBase) >> kPageShift];
    if (m == &kSeveral) {
        // Finds the first model that starts after addr. As ranges never overlap, the one before it
        // is the only one that can hold addr; without one, addr lies below them all.
        auto it = std::upper_bound(maps_.begin(), maps_.end(), addr,
                                   [](uint32_t a, const Mapping& x) { return a < x.base; });
        if (it == maps_.begin()) return nullptr;
        m = &*--it;
    }
    // A page entry only says that the model touches the page, so the exact range is still checked;
    // this also rejects gaps between models.
    return m && addr - m->base < m->size ? m : nullptr;
}

uint32_t MemoryMap::io_read(uint32_t addr, unsigned size) {
    switch (region_of(addr)) {
    case Region::Sfr:
        if (const Mapping* m = find(addr)) return m->dev->read(addr - m->base, size);
        log(LogCat::GuestError, "read of unclaimed special register 0x%08x (size %u)", addr, size);
        return 0;
    case Region::Segs:
        log(LogCat::GuestError, "read of the write-only SEGS latch at 0x%08x", addr);
        return 0;
    case Region::Keypad: {
        uint32_t v = keypad_read ? keypad_read(addr - kKeypadBase) : 0xFF;
        // The latch drives the low byte lane only; wider reads see it repeated.
        v &= 0xFF;
        // A key pattern of 0xFE reads as 0xFE, 0xFEFE or 0xFEFEFEFE for sizes 1, 2 and 4.
        return size == 1 ? v : size == 2 ? v * 0x0101u : v * 0x01010101u;
    }
    // Memory and unmapped addresses give 0 without a message; read() settles both before it would
    // come here.
    default:
        return 0;
    }
}

void MemoryMap::io_write(uint32_t addr, uint32_t value, unsigned size) {
    switch (region_of(addr)) {
    case Region::Sfr:
        if (const Mapping* m = find(addr)) {
            m->dev->write(addr - m->base, value, size);
            return;
        }
        log(LogCat::GuestError, "write of 0x%x to unclaimed special register 0x%08x (size %u)", value, addr, size);
        return;
    case Region::Segs:
        // The latch takes the low byte whatever the access size: a write of 0x1234 passes on 0x34.
        // Without wiring the write is dropped.
        if (on_segs_write) on_segs_write(static_cast<uint8_t>(value));
        return;
    case Region::Keypad:
        log(LogCat::GuestError, "write of 0x%x to the read-only keypad latch at 0x%08x", value, addr);
        return;
    default:
        return;
    }
}

bool MemoryMap::steady_read(uint32_t addr, unsigned size, uint32_t* value) {
    switch (region_of(addr)) {
    case Region::Sfr: {
        const Mapping* m = find(addr);
        // Steadiness is asked before the read, because reading a register that is not steady could
        // already have its effect. An unclaimed address is refused here without the message
        // io_read would log.
        if (!m || !m->dev->steady(addr - m->base)) return false;
        *value = m->dev->read(addr - m->base, size);
        return true;
    }
    case Region::Keypad:  // the latch shows the keys of the rows its address selects
        *value = io_read(addr, size);
        return true;
    default:
        return false;
    }
}

bool MemoryMap::read(uint32_t addr, unsigned size, uint32_t* value) {
    Region r = region_of(addr);
    // The region is chosen by the first byte alone, so an access running off the end of a buffer
    // is caught here: 4 bytes at 0xFFE would end at 0x1002, past the ROM's 0x1000.
    if (r == Region::None || (r == Region::Rom && addr + size > kRomSize) ||
        (r == Region::Sdram && addr - kSdramBase + size > kSdramSize))
        return false;
    if (r == Region::Rom || r == Region::Sdram) {
        const uint8_t* p = r == Region::Rom ? &rom_[addr] : &sdram_[addr - kSdramBase];
        uint32_t v = 0;
        // Copying allows any alignment. Only size bytes of the zeroed v are filled, which on a
        // little-endian host zero-extends narrow reads.
        std::memcpy(&v, p, size);
        *value = v;
        return true;
    }
    *value = io_read(addr, size);
    return true;
}

bool MemoryMap::write(uint32_t addr, uint32_t value, unsigned size) {
    Region r = region_of(addr);
    if (r == Region::None || r == Region::Rom) return false;
    if (r == Region::Sdram) {
        if (addr - kSdramBase + size > kSdramSize) return false;
        std::memcpy(&sdram_[addr - kSdramBase], &value, size);
        return true;
    }
    io_write(addr, value, size);
    return true;
}

bool MemoryMap::read_sdram(uint32_t addr, void* dst, size_t len) const {
    // The length is compared with the room left rather than added to the address, so a huge len
    // cannot wrap: at 0x0C7FFFF0 at most 16 bytes fit.
    if (addr < kSdramBase || addr - kSdramBase > kSdramSize || len > kSdramSize - (addr - kSdramBase)) return false;
    std::memcpy(dst, &sdram_[addr - kSdramBase], len);
    return true;
}

bool MemoryMap::write_sdram(uint32_t addr, const void* src, size_t len) {
    if (addr < kSdramBase || addr - kSdramBase > kSdramSize || len > kSdramSize - (addr - kSdramBase)) return false;
    std::memcpy(&sdram_[addr - kSdramBase], src, len);
    return true;
}

// Notes nothing in changed_, and neither do write and write_sdram; only reload_image and
// set_rom_word do.
void MemoryMap::clear_sdram() { std::fill(sdram_.begin(), sdram_.end(), 0); }

uint32_t MemoryMap::peek32(uint32_t addr) const {
    addr &= ~3u;
    uint32_t v = 0;
    if (addr + 4 <= kRomSize)
        std::memcpy(&v, &rom_[addr], 4);
    else if (addr - kSdramBase <= kSdramSize - 4)
        std::memcpy(&v, &sdram_[addr - kSdramBase], 4);
    return v;
}

uint16_t MemoryMap::peek16(uint32_t addr) const {
    uint32_t w = peek32(addr);
    // Bit 1 of the address picks the half of the little-endian word: an address ending in 2 takes
    // the upper 16 bits. Bit 0 is ignored.
    return static_cast<uint16_t>((addr & 2) ? w >> 16 : w);
}

// ---- ELF loading ---------------------------------------------------------------------

namespace {

// Limits raw images as well, since both loaders read through read_image_file.
constexpr size_t kMaxElfFile = 64u << 20;

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// Through libelf: the file's identification is looked at first (libelf would also take a
// 64-bit or a big-endian file, and the user is told which it is), then its header and its
// program headers as libelf reads them.
bool parse_elf(const uint8_t* file, size_t size, uint32_t* entry, std::vector<ElfSegment>* segs, std::string* why) {
    // Refusals only set the reason; *entry and *segs are written after the last check, so a
    // refused file leaves them as they were.
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    constexpr uint32_t kSdramBase = MemoryMap::kSdramBase, kSdramSize = MemoryMap::kSdramSize;
    // The size comes first: it guarantees that the identification bytes looked at here and below
    // exist.
    if (size < sizeof(Elf32_Ehdr) || std::memcmp(file, ELFMAG, SELFMAG) != 0) return refuse("not an ELF file");
    if (file[EI_CLASS] != ELFCLASS32) return refuse("not a 32-bit ELF file");
    if (file[EI_DATA] != ELFDATA2LSB) return refuse("not a little-endian ELF file");

    // libelf requires elf_version before its other calls; the static makes it run once and keeps
    // the result.
    static const bool libelf_ready = elf_version(EV_CURRENT) != EV_NONE;
    if (!libelf_ready) return refuse(std::string("cannot read ELF files: ") + elf_errmsg(-1));
    // libelf only reads the buffer (ELF_C_READ_MMAP; the file is in the host's byte order).
    std::unique_ptr<Elf, decltype(&elf_end)> elf(
        elf_memory(const_cast<char*>(reinterpret_cast<const char*>(file)), size), &elf_end);
    // The headers are read as copies (gelf): libelf may point into the file at any
    // alignment, where they cannot be read in place.
    GElf_Ehdr ehdr;
    const GElf_Ehdr* eh = elf && elf_kind(elf.get()) == ELF_K_ELF ? gelf_getehdr(elf.get(), &ehdr) : nullptr;
    if (!eh) return refuse(std::string("not a readable ELF file (") + elf_errmsg(-1) + ")");
    if (eh->e_machine != EM_ARM) return refuse("not an ARM ELF file (machine " + std::to_string(eh->e_machine) + ")");
    if (eh->e_type != ET_EXEC) return refuse("not an executable ELF file (type " + std::to_string(eh->e_type) + ")");
    // One entry is one Elf32_Phdr: libelf reads them so, whatever e_phentsize says.
    size_t phnum = 0;
    // The end of the table is computed in 64 bits so that a large offset or count cannot wrap.
    // Three 32-byte entries at offset 52 need a file of at least 148 bytes.
    if (elf_getphdrnum(elf.get(), &phnum) != 0 || phnum == 0 || eh->e_phentsize != sizeof(Elf32_Phdr) ||
        uint64_t(eh->e_phoff) + uint64_t(phnum) * sizeof(Elf32_Phdr) > size)
        return refuse("bad or missing program headers");
    std::vector<GElf_Phdr> found;
    for (size_t i = 0; i < phnum; i++) {
        GElf_Phdr s;
        if (!gelf_getphdr(elf.get(), static_cast<int>(i), &s)) return refuse("bad or missing program headers");
        // Empty segments are skipped before the checks, so an odd address or offset in one does
        // not refuse the file.
        if (s.p_type != PT_LOAD || s.p_memsz == 0) continue;
        // Loaded where the board's loader puts it: the physical address.
        if (s.p_filesz > s.p_memsz) return refuse("segment at " + hex(s.p_paddr) + " holds more file data than memory");
        if (uint64_t(s.p_offset) + s.p_filesz > size)
            return refuse("segment at " + hex(s.p_paddr) + " runs past the end of the file");
        // A segment may end exactly at the end of SDRAM; the 64-bit sum keeps a large p_memsz from
        // wrapping back into range.
        if (s.p_paddr < kSdramBase || uint64_t(s.p_paddr) + s.p_memsz > uint64_t(kSdramBase) + kSdramSize)
            return refuse("segment " + hex(s.p_paddr) + ".." + hex(uint64_t(s.p_paddr) + s.p_memsz - 1) +
                          " does not fit SDRAM " + hex(kSdramBase) + ".." + hex(kSdramBase + kSdramSize - 1));
        found.push_back(s);
    }
    if (found.empty()) return refuse("no loadable segment");
    const auto e_entry = static_cast<uint32_t>(eh->e_entry);
    bool entry_loaded = std::any_of(found.begin(), found.end(), [&](const GElf_Phdr& s) {
        // Bit 0 of an ARM entry point selects Thumb state and is not part of the address. An entry
        // of 0x0C000101 in a segment at 0x0C000000 gives offset 0x100; an entry below the segment
        // wraps to a large value and fails.
        return (e_entry & ~1u) - static_cast<uint32_t>(s.p_paddr) < s.p_memsz;
    });
    if (!entry_loaded) return refuse("entry point " + hex(e_entry) + " is not inside a loaded segment");

    segs->clear();
    for (const GElf_Phdr& s : found)
        segs->push_back({static_cast<uint32_t>(s.p_paddr), static_cast<uint32_t>(s.p_memsz),
                         std::vector<uint8_t>(file + s.p_offset, file + s.p_offset + s.p_filesz)});
    *entry = e_entry;
    return true;
}

namespace {

// The end of the highest allocated executable section inside SDRAM, 0 without one (a file
// parse_elf took: its sections are only looked at, never relied on).
uint32_t elf_code_end(const uint8_t* file, size_t size) {
    std::unique_ptr<Elf, decltype(&elf_end)> elf(
        elf_memory(const_cast<char*>(reinterpret_cast<const char*>(file)), size), &elf_end);
    uint64_t end = 0;
    for (Elf_Scn* scn = elf ? elf_nextscn(elf.get(), nullptr) : nullptr; scn; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr sh;
        // A section must be both allocated and executable to count. One that cannot be read, is
        // empty or lies outside SDRAM is passed over, and the load goes on.
        if (!gelf_getshdr(scn, &sh) || (sh.sh_flags & (SHF_ALLOC | SHF_EXECINSTR)) != (SHF_ALLOC | SHF_EXECINSTR) ||
            sh.sh_size == 0 || sh.sh_addr < MemoryMap::kSdramBase ||
            sh.sh_addr + sh.sh_size > uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize)
            continue;
        // The maximum is kept because sections need not come in address order.
        end = std::max<uint64_t>(end, sh.sh_addr + sh.sh_size);
    }
    return static_cast<uint32_t>(end);
}

// The whole file, or false with "PATH: why".
bool read_image_file(const std::string& path, std::vector<uint8_t>* file, std::string* err) {
    std::string why;
    if (read_whole_file(path, file, &why, kMaxElfFile)) return true;
    // Recognized by the wording that read_whole_file uses for its size limit, so the two texts
    // must change together.
    if (why.starts_with("larger than")) why = "file too large for an image of this board (" + why + ")";
    if (err) *err = path + ": " + why;
    return false;
}

}  // namespace

bool MemoryMap::load_elf(const std::string& path, uint32_t* entry, std::string* err) {
    std::vector<uint8_t> file;
    if (!read_image_file(path, &file, err)) return false;
    std::vector<ElfSegment> segs;
    uint32_t e_entry = 0;
    std::string why;
    if (!parse_elf(file.data(), file.size(), &e_entry, &segs, &why)) {
        if (err) *err = path + ": " + why;
        return false;
    }
    // From here nothing is refused. Replacing image_ frees the data that the old spans point to,
    // so layout_image must run before reload_image reads them.
    image_ = std::move(segs);
    code_end_ = elf_code_end(file.data(), file.size());
    layout_image();
    reload_image();
    *entry = e_entry;
    return true;
}

bool MemoryMap::load_raw(const std::string& path, uint32_t addr, uint32_t* entry, std::string* err) {
    auto fail = [&](const std::string& why) {
        if (err) *err = path + ": " + why;
        return false;
    };
    std::vector<uint8_t> file;
    if (!read_image_file(path, &file, err)) return false;
    if (file.empty()) return fail("the image is empty");
    if (addr % 4 != 0) return fail("the load address " + hex(addr) + " is not a multiple of 4");
    if (addr < kSdramBase || uint64_t(addr) + file.size() > uint64_t(kSdramBase) + kSdramSize)
        return fail("the image (" + std::to_string(file.size()) + " bytes at " + hex(addr) + ") does not fit SDRAM " +
                    hex(kSdramBase) + ".." + hex(kSdramBase + kSdramSize - 1));
    // Taken before the file's bytes are moved into the segment. For a raw image memory size and
    // data size are the same.
    const uint32_t size = static_cast<uint32_t>(file.size());
    image_.clear();
    image_.push_back({addr, size, std::move(file)});
    code_end_ = 0;
    layout_image();
    reload_image();
    *entry = addr;
    return true;
}

// What SDRAM holds right after a load: spans in address order, each either the image's
// bytes or zero (a later segment overlapping an earlier one wins, as when they were copied).
void MemoryMap::layout_image() {
    // Starts as one zero span over all of SDRAM and cuts each segment out of it in turn. The spans
    // always cover SDRAM without gaps or overlaps, which reload_image relies on to visit every
    // byte once.
    layout_.assign(1, Span{0, kSdramSize, nullptr});
    for (const ElfSegment& seg : image_) {
        uint32_t a = seg.addr - kSdramBase, e = a + uint32_t(seg.data.size());
        // Only file data makes a span, so a segment without any adds nothing; memory that no
        // segment's data covers stays in a zero span.
        if (a == e) continue;
        std::vector<Span> next;
        for (const Span& sp : layout_) {
            uint32_t sb = sp.off, se = sp.off + sp.len;
            // Spans that only touch the segment are kept whole, as both ranges are half open.
            if (se <= a || sb >= e) {
                next.push_back(sp);
                continue;
            }
            // What sticks out on either side survives. A segment at 0x8000..0x9000 in the first
            // zero span leaves 0..0x8000 and 0x9000..0x800000.
            if (sb < a) next.push_back({sb, a - sb, sp.src});
            // The source moves on by the bytes cut off: a span 0x100..0x300 cut up to 0x180
            // continues at src + 0x80. A zero span has no source to move.
            if (se > e) next.push_back({e, se - e, sp.src ? sp.src + (e - sb) : nullptr});
        }
        next.push_back({a, e - a, seg.data.data()});
        // The new span was added last, so order is restored; reload_image joins neighbouring
        // changes only if it meets them by rising address.
        std::sort(next.begin(), next.end(), [](const Span& x, const Span& y) { return x.off < y.off; });
        layout_ = std::move(next);
    }
}

// Compares in two steps: blocks of 4096 bytes to pass quickly over what is unchanged, then 64-byte
// chunks in a block that differs. Changes within one chunk become one range: bytes 10 and 20 give
// [10, 21).
void MemoryMap::reload_image() {
    // Block by block, what SDRAM holds is compared with what it must hold; a changed block is
    // rewritten, and a run of changes is noted from its first changed byte to its last, so
    // code next to changed data keeps its translation.
    static const uint8_t kZero[4096] = {};
    bool in_run = false;
    uint32_t run_begin = 0, run_end = 0;
    auto note = [&](uint32_t first, uint32_t last) {  // first..last differ; nothing between runs
        // run_end is exclusive, so a change starting exactly there extends the run, even across
        // chunk, block or span borders. With a run ending at 64, a change at 64 joins it and one
        // at 70 starts a new range.
        if (in_run && first > run_end) {
            changed_.emplace_back(kSdramBase + run_begin, kSdramBase + run_end);
            in_run = false;
        }
        if (!in_run) run_begin = first;
        in_run = true;
        run_end = last + 1;
    };
    // kBlock must not exceed the size of kZero, which every block of a zero span is compared with
    // from its start.
    constexpr uint32_t kBlock = 4096, kChunk = 64;
    for (const Span& sp : layout_) {
        for (uint32_t o = 0; o < sp.len; o += kBlock) {
            uint32_t n = std::min(kBlock, sp.len - o);
            uint8_t* have = &sdram_[sp.off + o];
            const uint8_t* want = sp.src ? sp.src + o : kZero;
            if (std::memcmp(have, want, n) == 0) {
                if (in_run) {
                    changed_.emplace_back(kSdramBase + run_begin, kSdramBase + run_end);
                    in_run = false;
                }
                continue;
            }
            for (uint32_t c = 0; c < n; c += kChunk) {
                uint32_t m = std::min(kChunk, n - c);
                if (std::memcmp(have + c, want + c, m) == 0) {
                    if (in_run) {
                        changed_.emplace_back(kSdramBase + run_begin, kSdramBase + run_end);
                        in_run = false;
                    }
                    continue;
                }
                // The two searches need no bounds check: memcmp has just found a difference, so
                // both stop inside the chunk. They must run before the copy, which makes the bytes
                // equal.
                uint32_t first = 0, last = m - 1;
                while (have[c + first] == want[c + first]) ++first;
                while (have[c + last] == want[c + last]) --last;
                std::memcpy(have + c, want + c, m);
                note(sp.off + o + c + first, sp.off + o + c + last);
            }
        }
    }
    // A run is otherwise closed only by what follows it, so one reaching the end of SDRAM is still
    // open here.
    if (in_run) changed_.emplace_back(kSdramBase + run_begin, kSdramBase + run_end);
}

void MemoryMap::set_rom_word(uint32_t offset, uint32_t value) {
    // Written as a subtraction because offset + 4 could wrap; 0xFFC is the last offset accepted.
    if (offset > kRomSize - 4) throw std::logic_error("memory map: ROM word outside the ROM");
    // An unchanged word notes no range, so the CPU need not drop any translation for it.
    if (std::memcmp(&rom_[offset], &value, 4) == 0) return;
    std::memcpy(&rom_[offset], &value, 4);
    changed_.emplace_back(kRomBase + offset, kRomBase + offset + 4);
}

// Hands over the list and leaves it empty. Ranges come in the order they were noted and may
// overlap if memory was rewritten several times since the last call.
std::vector<std::pair<uint32_t, uint32_t>> MemoryMap::take_changed() { return std::exchange(changed_, {}); }

}  // namespace sim
