// The display on the real ARM build: the drawing routines' instruction counts, and the
// screen the image leaves on the glass, which must equal the host tests' golden.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "board/board.h"
#include "board/glass.h"
#include "core/device.h"
#include "core/memory.h"

namespace {

using namespace sim;

// Notes the instruction count at each write (the image's marks).
class Probe : public Device {
public:
    explicit Probe(const Board& b) : board_(b) {}
    const char* name() const override { return "probe"; }
    void reset() override {}
    uint32_t read(uint32_t, unsigned) override { return 0; }
    void write(uint32_t, uint32_t value, unsigned) override {
        marks[value] = board_.instructions();
        last_time = board_.now();
    }
    std::map<uint32_t, uint64_t> marks;
    ns_t last_time = 0;

private:
    const Board& board_;
};

TEST(LcdOnBoard, DrawingCostsAndTheFinalScreen) {
    Board board;
    Probe probe(board);
    board.memory().map(0x01FF0000, 0x10, probe);
    std::string err;
    ASSERT_TRUE(board.load_elf(std::string(BOARD_IMAGES_DIR) + "/lcd_bench.elf", &err)) << err;
    board.power_on();
    board.run_until(NS_PER_S);
    ASSERT_EQ(probe.marks.size(), 11u) << "the image did not reach its last mark";
    // The scenarios of this image look at the glass half a second in.
    EXPECT_LT(probe.last_time, NS_PER_S / 4) << "the drawing took longer than the scenarios allow for";
    auto between = [&](uint32_t a, uint32_t b) { return probe.marks[b] - probe.marks[a]; };
    const uint64_t clear = between(1, 2), clear_pixels = between(2, 3), welcome = between(3, 4),
                   select = between(5, 6), payment = between(7, 8), fin = between(8, 9),
                   blocks = between(9, 10);
    std::printf("instructions: lcd_clear %llu (pixel by pixel %llu, block stores alone %llu), plotWelcomeScreen %llu, "
                "select_parking_space %llu, payment_screen %llu, show_fin_date %llu\n",
                (unsigned long long)clear, (unsigned long long)clear_pixels, (unsigned long long)blocks,
                (unsigned long long)welcome,
                (unsigned long long)select, (unsigned long long)payment, (unsigned long long)fin);
    RecordProperty("lcd_clear", std::to_string(clear));
    RecordProperty("plotWelcomeScreen", std::to_string(welcome));
    RecordProperty("select_parking_space", std::to_string(select));
    RecordProperty("payment_screen", std::to_string(payment));
    // The block fill is what lcd_clear is: far below one call per pixel, and within twice the
    // fill by block stores alone (1,200 eight-word stores, unrolled).
    EXPECT_LT(clear * 10, clear_pixels);
    EXPECT_LE(clear, 2 * blocks) << "lcd_clear " << clear << ", block stores alone " << blocks;
    // Every screen drawn within 60,000 instructions (the first two clear the screen too).
    for (uint64_t screen : {welcome, select, payment, payment + fin})
        EXPECT_LE(screen, 60000u) << "lcd_clear " << clear << ", plotWelcomeScreen " << welcome
                                  << ", select_parking_space " << select << ", payment_screen " << payment
                                  << ", show_fin_date " << fin;

    ASSERT_NE(board.screen, nullptr);
    EXPECT_TRUE(board.screen->output_on());
    std::string diff;
    EXPECT_TRUE(screen_matches(*board.screen, std::string(TEST_SOURCE_DIR) + "/unit/golden/payment_es.png", &diff))
        << diff;
}

}  // namespace
