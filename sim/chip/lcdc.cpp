/*
 * Stores the LCD controller's registers and builds a frame from guest memory each time one is
 * asked for. A write lands in the state, and one to LCDCON1 or LCDCON2 also checks the panel
 * timing; fetch() later decodes the same state and keeps no pixels between calls. Both paths stop
 * early while output_on() is false. Each has its own latch against repeated messages: timing_told_
 * for the timing check, reported_ for the fetch.
 */
#include "chip/lcdc.h"

#include <algorithm>
#include <vector>

namespace sim {

// Register masks are not applied: every register reads back what was written. Every
// register resets to 0 (the dithering patterns are stored only, so their reset values do not
// matter here).
const Reg<Lcdc> Lcdc::kRegs[] = {
    {LCDCON1, "LCDCON1", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdcon1)},
    {LCDCON2, "LCDCON2", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdcon2)},
    {LCDSADDR1, "LCDSADDR1", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdsaddr1)},
    {LCDSADDR2, "LCDSADDR2", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdsaddr2)},
    {LCDSADDR3, "LCDSADDR3", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdsaddr3)},
    {REDLUT, "REDLUT", Access::RW, 0, ~0u, REG_FIELD(Lcdc, redlut)},
    {GREENLUT, "GREENLUT", Access::RW, 0, ~0u, REG_FIELD(Lcdc, greenlut)},
    {BLUELUT, "BLUELUT", Access::RW, 0, ~0u, REG_FIELD(Lcdc, bluelut)},
    {DP1_2, "DP1_2", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp1_2)},
    {DP4_7, "DP4_7", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp4_7)},
    {DP3_5, "DP3_5", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp3_5)},
    {DP2_3, "DP2_3", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp2_3)},
    {DP5_7, "DP5_7", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp5_7)},
    {DP3_4, "DP3_4", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp3_4)},
    {DP4_5, "DP4_5", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp4_5)},
    {DP6_7, "DP6_7", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dp6_7)},
    {LCDCON3, "LCDCON3", Access::RW, 0, ~0u, REG_FIELD(Lcdc, lcdcon3)},
    {DITHMODE, "DITHMODE", Access::RW, 0, ~0u, REG_FIELD(Lcdc, dithmode)},
};

Lcdc::Lcdc(MemoryReader read_memory) : RegisterDevice(kRegs), read_memory_(std::move(read_memory)) { reset(); }

void Lcdc::reset() {
    s = State{};
    reset_registers();
    reported_ = false;
    // No real set-up can equal this: check_timing() puts 22 bits of LCDCON1 above the 32 of
    // LCDCON2, so its keys stay below 2^54.
    timing_told_ = ~0ull;
}

void Lcdc::write(uint32_t offset, uint32_t value, unsigned size) {
    RegisterDevice::write(offset, value, size);
    reported_ = false;
    // Dropping the low two bits catches byte and half-word writes too: offset 0x06 counts as
    // LCDCON2. The check must follow the store, as it reads the new set-up from the state.
    if ((offset & ~3u) == LCDCON1 || (offset & ~3u) == LCDCON2) check_timing();
}

double Lcdc::frame_rate_hz() const {
    uint32_t clkval = CON1_CLKVAL.get(s.lcdcon1);
    if (clkval == 0 || !mclk_) return 0;
    double vclk = static_cast<double>(mclk_->mclk_hz()) / (2.0 * clkval);
    // In VCLKs: HOZVAL 79 with WLH, WDLY and LINEBLANK 0 gives 80 + 4 + 4 = 88. At 64 MHz and
    // CLKVAL 28, VCLK is about 1.143 MHz, and 240 such lines make about 54 Hz.
    double line = (CON2_HOZVAL.get(s.lcdcon2) + 1) + 4.0 * (CON1_WLH.get(s.lcdcon1) + 1) +
                  4.0 * (CON1_WDLY.get(s.lcdcon1) + 1) + 8.0 * CON2_LINEBLANK.get(s.lcdcon2);
    return vclk / (line * (CON2_LINEVAL.get(s.lcdcon2) + 1));
}

void Lcdc::check_timing() {
    // A bad set-up written while ENVID is clear is told by the LCDCON1 write that sets it.
    if (!output_on()) return;
    // LINECNT (bits 31..22) is the controller's own count, not the set-up.
    uint64_t setup = (uint64_t(s.lcdcon1 & 0x3FFFFFu) << 32) | s.lcdcon2;
    if (setup == timing_told_) return;
    const uint32_t w = (CON2_HOZVAL.get(s.lcdcon2) + 1) * 4, h = CON2_LINEVAL.get(s.lcdcon2) + 1;
    bool bad = false;
    if (w != LCD_W || h != LCD_H) {
        bad = true;
        guest_error("LCDCON2 sets %u x %u pixels; the panel is %d x %d", w, h, LCD_W, LCD_H);
    }
    if (s.lcdcon1 & CON1_INVERSIONS) {
        bad = true;
        guest_error("LCDCON1 inverts signals (bits 4..1 = 0x%x); the panel's are of normal polarity",
                    (s.lcdcon1 & CON1_INVERSIONS) >> 1);
    }
    // Tested first, because frame_rate_hz() returns 0 here and would be logged as a rate out of
    // range.
    if (CON1_CLKVAL.get(s.lcdcon1) == 0) {
        bad = true;
        guest_error("LCDCON1 CLKVAL 0: no pixel clock");
    } else if (mclk_) {
        double hz = frame_rate_hz();
        if (hz < kMinFrameHz || hz > kMaxFrameHz) {
            bad = true;
            guest_error("LCDCON1/LCDCON2 give %.1f frames a second at MCLK %u Hz; the panel needs %.0f..%.0f", hz,
                        mclk_->mclk_hz(), kMinFrameHz, kMaxFrameHz);
        }
    }
    // A good set-up clears the latch, so going back to the earlier bad one logs it again.
    timing_told_ = bad ? setup : ~0ull;
}

Frame Lcdc::fetch() const {
    Frame f{};
    if (!output_on()) return f;

    const uint32_t dismode = CON1_DISMODE.get(s.lcdcon1);
    const uint32_t modesel = SADDR1_MODESEL.get(s.lcdsaddr1);
    if (dismode != kDismode4BitSingle || modesel != kModesel16Grey) {
        if (!reported_) {
            reported_ = true;
            unimplemented("only 16-grey 4-bit single scan is modelled (DISMODE %u, MODESEL %u)", dismode, modesel);
        }
        return f;
    }

    // The base fields fill bits 21..1, below the bank, so the OR loses nothing: LCDBANK 0x30 and
    // LCDBASEU 0x1000 start the frame at 0x0C002000.
    const uint32_t bank = SADDR1_LCDBANK.get(s.lcdsaddr1) << 22;
    const uint32_t start = bank | (SADDR1_LCDBASEU.get(s.lcdsaddr1) << 1);
    const uint32_t end = bank | (SADDR2_LCDBASEL.get(s.lcdsaddr2) << 1);
    const bool swap = (s.lcdsaddr2 & SADDR2_BSWP) != 0;
    const uint32_t page_bytes = SADDR3_PAGEWIDTH.get(s.lcdsaddr3) * 2;
    const uint32_t offset_bytes = SADDR3_OFFSIZE.get(s.lcdsaddr3) * 2;
    const uint32_t line_pixels = (CON2_HOZVAL.get(s.lcdcon2) + 1) * 4;
    const uint32_t lines = CON2_LINEVAL.get(s.lcdcon2) + 1;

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
            // The end test comes first, so the reader is never asked past the end; a word that
            // straddles it stays white and is no error. A failed read is remembered and the loop
            // goes on.
            if (a + 4 <= end && (!read_memory_ || !read_memory_(uint32_t(a), word, 4))) bad_memory = true;
            for (unsigned k = 0; k < 4; ++k) line[b + k] = swap ? word[k] : word[3 - k];
        }
        // A page narrower than the line leaves the rest white and keeps the index inside the line
        // buffer: PAGEWIDTH 60 is 120 bytes, so 240 pixels.
        const int shown = int(page_bytes * 2 < uint32_t(w) ? page_bytes * 2 : uint32_t(w));
        for (int x = 0; x < shown; ++x) {
            const uint8_t byte = line[x / 2];
            f[size_t(y) * LCD_W + x] = (x & 1) ? (byte & 0xFu) : (byte >> 4);
        }
    }
    if (bad_memory && !reported_) {
        reported_ = true;
        guest_error("the frame at 0x%08x..0x%08x is not all in memory; shown white there", start, end);
    }
    return f;
}

}  // namespace sim
