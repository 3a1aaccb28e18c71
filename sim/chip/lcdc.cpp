#include "chip/lcdc.h"

#include <algorithm>
#include <vector>

namespace sim {

#define LCDC_REG(off, nm, field, rst)                                                      \
    RegDesc<Lcdc> {                                                                        \
        off, nm, Access::RW, rst, [](Lcdc& m) { return m.s.field; }, [](Lcdc& m, uint32_t v) { \
            m.s.field = v;                                                                 \
            m.reported_ = false;                                                           \
        }                                                                                  \
    }

// Register masks are not applied: every register reads back what was written. Every
// register resets to 0 (the dithering patterns are stored only, so their reset values do not
// matter here).
const RegDesc<Lcdc> Lcdc::kRegs[] = {
    LCDC_REG(0x00, "LCDCON1", lcdcon1, 0),     LCDC_REG(0x04, "LCDCON2", lcdcon2, 0),
    LCDC_REG(0x08, "LCDSADDR1", lcdsaddr1, 0), LCDC_REG(0x0C, "LCDSADDR2", lcdsaddr2, 0),
    LCDC_REG(0x10, "LCDSADDR3", lcdsaddr3, 0), LCDC_REG(0x14, "REDLUT", redlut, 0),
    LCDC_REG(0x18, "GREENLUT", greenlut, 0),   LCDC_REG(0x1C, "BLUELUT", bluelut, 0),
    LCDC_REG(0x20, "DP1_2", dp1_2, 0),        LCDC_REG(0x24, "DP4_7", dp4_7, 0),
    LCDC_REG(0x28, "DP3_5", dp3_5, 0),        LCDC_REG(0x2C, "DP2_3", dp2_3, 0),
    LCDC_REG(0x30, "DP5_7", dp5_7, 0),        LCDC_REG(0x34, "DP3_4", dp3_4, 0),
    LCDC_REG(0x38, "DP4_5", dp4_5, 0),        LCDC_REG(0x3C, "DP6_7", dp6_7, 0),
    LCDC_REG(0x40, "LCDCON3", lcdcon3, 0),     LCDC_REG(0x44, "DITHMODE", dithmode, 0),
};

#undef LCDC_REG

Lcdc::Lcdc(MemoryReader read_memory) : read_memory_(std::move(read_memory)) { reset(); }

void Lcdc::reset() {
    s = State{};
    bank_reset<Lcdc>(*this, kRegs);
    reported_ = false;
}

uint32_t Lcdc::read(uint32_t offset, unsigned size) { return bank_read<Lcdc>(*this, kRegs, offset, size); }

void Lcdc::write(uint32_t offset, uint32_t value, unsigned size) { bank_write<Lcdc>(*this, kRegs, offset, value, size); }

Frame Lcdc::fetch() const {
    Frame f{};
    if (!output_on()) return f;

    const uint32_t dismode = (s.lcdcon1 >> 5) & 3u;
    const uint32_t modesel = (s.lcdsaddr1 >> 27) & 3u;
    if (dismode != 1 || modesel != 2) {
        if (!reported_) {
            reported_ = true;
            log(LogCat::Unimp, "LCD controller: only 16-grey 4-bit single scan is modelled (DISMODE %u, MODESEL %u)",
                dismode, modesel);
        }
        return f;
    }

    const uint32_t bank = ((s.lcdsaddr1 >> 21) & 0x3Fu) << 22;
    const uint32_t start = bank | ((s.lcdsaddr1 & 0x1FFFFFu) << 1);
    const uint32_t end = bank | ((s.lcdsaddr2 & 0x1FFFFFu) << 1);
    const bool swap = (s.lcdsaddr2 >> 29) & 1u;
    const uint32_t page_bytes = (s.lcdsaddr3 & 0x1FFu) * 2;
    const uint32_t offset_bytes = ((s.lcdsaddr3 >> 9) & 0x7FFu) * 2;
    const uint32_t line_pixels = (((s.lcdcon2 >> 10) & 0x7FFu) + 1) * 4;
    const uint32_t lines = (s.lcdcon2 & 0x3FFu) + 1;

    const int w = int(line_pixels < uint32_t(LCD_W) ? line_pixels : uint32_t(LCD_W));
    const int h = int(lines < uint32_t(LCD_H) ? lines : uint32_t(LCD_H));
    // Whole words of a line, so the byte swap always has its four bytes.
    std::vector<uint8_t> line((page_bytes + 3) & ~3u);
    bool bad_memory = false;
    uint64_t addr = start;
    for (int y = 0; y < h; ++y, addr += page_bytes + offset_bytes) {
        for (uint32_t b = 0; b < line.size(); b += 4) {
            const uint64_t a = addr + b;
            uint8_t word[4] = {0, 0, 0, 0};  // white where nothing is fetched
            if (a + 4 <= end && (!read_memory_ || !read_memory_(uint32_t(a), word, 4))) bad_memory = true;
            for (unsigned k = 0; k < 4; ++k) line[b + k] = swap ? word[k] : word[3 - k];
        }
        const int shown = int(page_bytes * 2 < uint32_t(w) ? page_bytes * 2 : uint32_t(w));
        for (int x = 0; x < shown; ++x) {
            const uint8_t byte = line[x / 2];
            f[size_t(y) * LCD_W + x] = (x & 1) ? (byte & 0xFu) : (byte >> 4);
        }
    }
    if (bad_memory && !reported_) {
        reported_ = true;
        log(LogCat::GuestError, "LCD controller: the frame at 0x%08x..0x%08x is not all in memory; shown white there",
            start, end);
    }
    return f;
}

}  // namespace sim
