// The board's address space as the models see it: the boot ROM, SDRAM, the chip's
// special-register window dispatched to the models by base address, and the two latches
// on the external bus (SEGS and the keypad). The CPU maps ROM and SDRAM straight onto the
// buffers held here and sends the rest through io_read/io_write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/device.h"

namespace sim {

// A loadable segment of an ELF image: where it goes, how much memory it takes and the file's
// bytes for it (the rest of that memory is zero).
struct ElfSegment {
    uint32_t addr;
    uint32_t memsz;
    std::vector<uint8_t> data;
};

// The entry point and loadable segments of a 32-bit little-endian ARM ELF executable whose
// segments fit SDRAM and whose entry point lies in one of them; false with the reason (for
// the user) otherwise.
bool parse_elf(const uint8_t* file, size_t size, uint32_t* entry, std::vector<ElfSegment>* segs, std::string* why);

class MemoryMap {
public:
    static constexpr uint32_t kRomBase = 0x00000000;
    static constexpr uint32_t kRomSize = 0x1000;
    static constexpr uint32_t kSdramBase = 0x0C000000;
    static constexpr uint32_t kSdramSize = 0x00800000;
    static constexpr uint32_t kSfrBase = 0x01C00000;
    static constexpr uint32_t kSfrSize = 0x00400000;
    // The latches decode only the address lines above A12, so each answers a whole page.
    static constexpr uint32_t kSegsBase = 0x02140000;
    static constexpr uint32_t kKeypadBase = 0x06000000;
    static constexpr uint32_t kLatchSize = 0x1000;

    enum class Region { None, Rom, Sdram, Sfr, Segs, Keypad };
    static constexpr unsigned kRegions = 6;
    static constexpr Region region_of(uint32_t addr) {
        if (addr < kRomBase + kRomSize) return Region::Rom;
        if (addr - kSdramBase < kSdramSize) return Region::Sdram;
        if (addr - kSfrBase < kSfrSize) return Region::Sfr;
        if (addr - kSegsBase < kLatchSize) return Region::Segs;
        if (addr - kKeypadBase < kLatchSize) return Region::Keypad;
        return Region::None;
    }

    MemoryMap();

    // A model answers [base, base + size) inside the special-register window. Throws
    // std::logic_error on a range outside the window or overlapping another model.
    void map(uint32_t base, uint32_t size, Device& dev);
    // A model answers addr (a debugger reads and writes only such registers).
    bool claimed(uint32_t addr) const { return find(addr) != nullptr; }

    // Accesses to the special registers and the latches (size 1, 2 or 4).
    uint32_t io_read(uint32_t addr, unsigned size);
    void io_write(uint32_t addr, uint32_t value, unsigned size);

    // A read of a special register that Device::steady allows (and of the keypad latch):
    // the value without any effect; false where a read could have one or could change as
    // time passes.
    bool steady_read(uint32_t addr, unsigned size, uint32_t* value);

    // The latches' other ends: set by the board's wiring.
    std::function<void(uint8_t)> on_segs_write;
    std::function<uint8_t(uint32_t offset)> keypad_read;  // unset: no keypad, reads 0xFF

    // A data access by a bus master other than the CPU (the host binding, tests): ROM and
    // SDRAM as memory, the rest through io_*. False where the CPU would take a data abort.
    bool read(uint32_t addr, unsigned size, uint32_t* value);
    bool write(uint32_t addr, uint32_t value, unsigned size);

    uint8_t* rom() { return rom_.data(); }
    const uint8_t* rom() const { return rom_.data(); }
    uint8_t* sdram() { return sdram_.data(); }
    const uint8_t* sdram() const { return sdram_.data(); }
    bool read_sdram(uint32_t addr, void* dst, size_t len) const;
    bool write_sdram(uint32_t addr, const void* src, size_t len);
    void clear_sdram();
    // The aligned word at addr in ROM or SDRAM (0 elsewhere), for the CPU's own checks.
    uint32_t peek32(uint32_t addr) const;
    uint16_t peek16(uint32_t addr) const;

    // Loads the PT_LOAD segments of a 32-bit little-endian ARM ELF executable into SDRAM
    // (the rest of SDRAM cleared) and keeps them for reload_image(). False with a message
    // for the user when it cannot; SDRAM and the kept image are then unchanged.
    bool load_elf(const std::string& path, uint32_t* entry, std::string* err);
    // Loads a raw image, as the board's loader takes it (the .bin beside the ELF): the file's
    // bytes at addr in SDRAM, the rest cleared; the entry point is its first word. Messages
    // and failures as load_elf's.
    bool load_raw(const std::string& path, uint32_t addr, uint32_t* entry, std::string* err);
    // SDRAM as right after the last successful load_elf (all zero without one). Only the
    // bytes that differ are written, and each changed range is noted for the CPU, which
    // must drop what it translated from there (and only that: code translated again at
    // every reset would fill its translation buffer).
    void reload_image();
    // A word of the boot monitor's parameters in ROM; a change is noted likewise.
    void set_rom_word(uint32_t offset, uint32_t value);
    // The ranges [begin, end) of ROM and SDRAM rewritten since the last call.
    std::vector<std::pair<uint32_t, uint32_t>> take_changed();
    // Where the code of the last successful load ends in SDRAM: the end of the ELF's last
    // executable section, 0 when not known (a raw image, or none loaded). The CPU maps the
    // SDRAM after it apart from the code, for speed only.
    uint32_t code_end() const { return code_end_; }

private:
    struct Mapping {
        uint32_t base;
        uint32_t size;
        Device* dev;
    };
    const Mapping* find(uint32_t addr) const;
    void index_pages();
    std::vector<uint8_t> rom_;
    std::vector<uint8_t> sdram_;
    std::vector<ElfSegment> image_;
    uint32_t code_end_ = 0;
    struct Span {
        uint32_t off, len;   // in SDRAM
        const uint8_t* src;  // into image_, or null for zero
    };
    std::vector<Span> layout_;
    void layout_image();
    std::vector<std::pair<uint32_t, uint32_t>> changed_;
    std::vector<Mapping> maps_;  // sorted by base
    // The special-register window by page: the one model whose range meets the page (its
    // range is then checked), &kSeveral where more than one does (then searched), or none.
    static constexpr unsigned kPageShift = 12;
    static const Mapping kSeveral;
    std::vector<const Mapping*> pages_;
};

}  // namespace sim
