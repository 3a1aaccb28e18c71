// The S3C44B0X LCD controller (0x01F00000), as far as the board's 320 x 240 16-grey panel
// needs it.
//
// Registers: LCDCON1..3, LCDSADDR1..3, the colour look-up tables, the eight dithering
// patterns and DITHMODE are stored as written and read back. Dithering is not modelled:
// the glass shows each pixel's grey level directly, and the frame is fetched at the moment
// it is looked at, which is what a controller refreshing continuously shows.
//
// The panel timing is not simulated but checked against the board's panel whenever the
// output is on after a write of LCDCON1 or LCDCON2 (each bad set-up logged once, as a guest
// error, since the real panel would show garbage or flicker):
//   - the size: (HOZVAL + 1) * 4 pixels by LINEVAL + 1 lines must be the panel's 320 x 240;
//   - the polarities: INVCLK, INVLINE, INVFRAME and INVVD (LCDCON1 bits 4..1) must be 0,
//     the panel's signals being of normal polarity;
//   - the frame rate, 40..120 Hz for this kind of STN panel (our choice: below it flickers,
//     above it the crystal does not follow). It is worked out as VCLK = MCLK / (2 * CLKVAL)
//     (CLKVAL, LCDCON1 bits 21..12, 0 gives no clock), a line lasting HOZVAL + 1 VCLKs plus
//     the line pulse and its delay (WLH, bits 11..10, and WDLY, bits 9..8: 4, 8, 12 or 16
//     VCLKs each) plus 8 VCLKs per unit of LINEBLANK (LCDCON2 bits 31..21), and LINEVAL + 1
//     lines a frame. The firmware's set-up (CLKVAL 28 at 64 MHz) gives about 54 Hz.
//
// The fetch, as the controller's DMA does it in 16-grey (LCDSADDR1 bits 28..27 = 10),
// 4-bit single-scan (LCDCON1 bits 6..5 = 01) mode:
//   - the frame starts at address (LCDBANK << 22) | (LCDBASEU << 1), LCDBANK being
//     LCDSADDR1 bits 26..21 (address bits 27..22) and LCDBASEU bits 20..0 (address bits
//     21..1); it ends before (LCDBANK << 22) | (LCDBASEL << 1), LCDBASEL being LCDSADDR2
//     bits 20..0: nothing at or past the end is fetched (shows white);
//   - a line is PAGEWIDTH half-words (LCDSADDR3 bits 8..0) and the next line starts
//     OFFSIZE half-words (bits 19..9) after its end;
//   - (LCDCON2 HOZVAL (bits 20..10) + 1) * 4 pixels a line, LINEVAL (bits 9..0) + 1 lines,
//     as much of them as fits the 320 x 240 glass;
//   - 4 bits a pixel, each byte's high nibble shown first (left);
//   - byte order within each 32-bit word, by BSWP (LCDSADDR2 bit 29): with BSWP = 0 the
//     word is taken most significant byte first, so the bytes at a+3, a+2, a+1, a show
//     left to right; with BSWP = 1 (what the firmware sets) the bytes show in ascending
//     address order a, a+1, a+2, a+3. So with the firmware's settings byte y * 160 + x / 2
//     of the buffer holds pixels x (high nibble) and x + 1 (low nibble) of line y.
// The output is enabled by ENVID, LCDCON1 bit 0; while it is off the glass is blank.
// Other grey or colour modes and dual scan are not modelled: logged once as unimplemented,
// and the glass stays blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/clock.h"
#include "core/parts.h"
#include "core/device.h"

namespace sim {

class Lcdc : public RegisterDevice<Lcdc> {
public:
    static constexpr uint32_t kBase = 0x01F00000;
    static constexpr uint32_t kSize = 0x48;

    // Register offsets from kBase.
    static constexpr uint32_t LCDCON1 = 0x00, LCDCON2 = 0x04, LCDSADDR1 = 0x08, LCDSADDR2 = 0x0C, LCDSADDR3 = 0x10,
                              REDLUT = 0x14, GREENLUT = 0x18, BLUELUT = 0x1C, DP1_2 = 0x20, DP4_7 = 0x24,
                              DP3_5 = 0x28, DP2_3 = 0x2C, DP5_7 = 0x30, DP3_4 = 0x34, DP4_5 = 0x38, DP6_7 = 0x3C,
                              LCDCON3 = 0x40, DITHMODE = 0x44;
    // The fields the fetch uses.
    static constexpr uint32_t CON1_ENVID = 1u << 0;
    static constexpr uint32_t CON1_INVERSIONS = 0xFu << 1;  // INVVD, INVFRAME, INVLINE, INVCLK
    static constexpr BitField CON1_WDLY{8, 2};
    static constexpr BitField CON1_WLH{10, 2};
    static constexpr BitField CON1_CLKVAL{12, 10};
    static constexpr BitField CON2_LINEBLANK{21, 11};
    static constexpr BitField CON1_DISMODE{5, 2};  // 01: 4-bit single scan
    static constexpr BitField CON2_LINEVAL{0, 10};
    static constexpr BitField CON2_HOZVAL{10, 11};
    static constexpr BitField SADDR1_MODESEL{27, 2};  // 10: 16 greys
    static constexpr BitField SADDR1_LCDBANK{21, 6};
    static constexpr BitField SADDR1_LCDBASEU{0, 21};
    static constexpr uint32_t SADDR2_BSWP = 1u << 29;
    static constexpr BitField SADDR2_LCDBASEL{0, 21};
    static constexpr BitField SADDR3_PAGEWIDTH{0, 9};
    static constexpr BitField SADDR3_OFFSIZE{9, 11};
    static constexpr uint32_t kDismode4BitSingle = 1;
    static constexpr uint32_t kModesel16Grey = 2;

    // Reads [addr, addr + len) of the memory the DMA fetches from; false if not memory.
    using MemoryReader = std::function<bool(uint32_t addr, void* dst, size_t len)>;
    explicit Lcdc(MemoryReader read_memory = {});
    // Where the DMA fetches from; without a reader nothing is fetched (the glass is white).
    void set_memory_reader(MemoryReader read_memory) { read_memory_ = std::move(read_memory); }
    // The MCLK the pixel clock divides (null: the frame rate is not checked).
    void set_mclk(const MclkSource* mclk) { mclk_ = mclk; }
    // Frames a second at the current set-up and MCLK; 0 without a pixel clock.
    double frame_rate_hz() const;
    static constexpr double kMinFrameHz = 40, kMaxFrameHz = 120;

    const char* name() const override { return "LCD controller"; }
    void reset() override;
    // A write changes the set-up: a bad one is reported again at the next fetch.
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // ENVID set and the controller's clock running (CLKCON's enable, not STOP): without its
    // clock the controller fetches nothing and the glass is blank.
    bool output_on() const { return (s.lcdcon1 & CON1_ENVID) != 0 && clock_on_; }
    void set_clock(bool on) { clock_on_ = on; }
    // The grey level (0 white .. 15 black) of every pixel of the glass as the controller
    // fetches it now; all white while the output is off.
    Frame fetch() const;

    struct State {
        uint32_t lcdcon1 = 0, lcdcon2 = 0, lcdcon3 = 0;
        uint32_t lcdsaddr1 = 0, lcdsaddr2 = 0, lcdsaddr3 = 0;
        uint32_t redlut = 0, greenlut = 0, bluelut = 0;
        uint32_t dp1_2 = 0, dp4_7 = 0, dp3_5 = 0, dp2_3 = 0, dp5_7 = 0, dp3_4 = 0, dp4_5 = 0, dp6_7 = 0;
        uint32_t dithmode = 0;
    };
    const State& state() const { return s; }

private:
    static const Reg<Lcdc> kRegs[];
    State s;
    MemoryReader read_memory_;
    // Set when a register changes, so a bad set-up is reported once, not at every fetch.
    mutable bool reported_ = false;
    void check_timing();
    const MclkSource* mclk_ = nullptr;
    // The LCDCON1/LCDCON2 pair last found bad, so that the same set-up is told once.
    uint64_t timing_told_ = ~0ull;
    bool clock_on_ = true;
};

}  // namespace sim
