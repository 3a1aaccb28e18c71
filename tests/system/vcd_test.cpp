// The Value Change Dump writer (--vcd) on events given by hand: a frame's bit edges in its
// format, equal bytes in a row, changes at one instant, a reset cutting a frame.
#include "run/vcd_observer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sim {
namespace {

// The dump of the events given, read back as "scope.name" -> [(time, value)].
struct Dump {
    std::string text;
    std::map<std::string, std::vector<std::pair<uint64_t, std::string>>> changes;
};

template <class F>
Dump dump(F given) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    {
        VcdWriter w(f, "test");
        given(w);
    }
    std::fclose(f);
    Dump d;
    d.text.assign(buf, len);
    std::free(buf);

    std::map<std::string, std::string> by_id;
    std::istringstream in(d.text);
    std::string tok, scope;
    uint64_t t = 0;
    while (in >> tok) {
        if (tok == "$scope") {
            in >> tok >> scope;
        } else if (tok == "$var") {
            std::string kind, width, id, name;
            in >> kind >> width >> id >> name;
            by_id[id] = scope + "." + name;
        } else if (tok[0] == '#') {
            t = std::stoull(tok.substr(1));
        } else if (tok[0] == 'b') {
            std::string id;
            in >> id;
            d.changes[by_id.at(id)].emplace_back(t, tok.substr(1));
        } else if (tok[0] == '0' || tok[0] == '1' || tok[0] == 'x' || tok[0] == 'z') {
            if (by_id.count(tok.substr(1))) d.changes[by_id.at(tok.substr(1))].emplace_back(t, tok.substr(0, 1));
        }
    }
    return d;
}

using Changes = std::vector<std::pair<uint64_t, std::string>>;

TEST(Vcd, AFrameIsDrawnBitByBitInItsFormat) {
    // 0x41 as 7E2 in 1200 ns: 11 bits (start, 7 data, even parity, 2 stop) of 109.09 ns,
    // each edge rounded to the ns.
    Dump d = dump([](VcdWriter& w) {
        w.event(1000, "uart0_tx_frame", R"({"byte": 65, "ns": 1200, "format": "7E2"})");
        w.finish(1000);
    });
    // Bits: 0 | 1 0 0 0 0 0 1 | 0 (two ones: even) | 1 1
    EXPECT_EQ(d.changes["uart0.tx"], (Changes{{0, "1"}, {1000, "0"}, {1109, "1"}, {1218, "0"}, {1764, "1"},
                                              {1873, "0"}, {1982, "1"}}));
    EXPECT_EQ(d.changes["uart0.tx_byte"], (Changes{{0, "z"}, {1109, "1000001"}, {2200, "z"}}));
    // The dump runs to the end of the frame.
    EXPECT_TRUE(d.text.ends_with("#2200\n")) << d.text;
}

TEST(Vcd, EqualBytesInARowAreTwoBytes) {
    Dump d = dump([](VcdWriter& w) {
        for (uint64_t t : {0, 1000}) w.event(t, "uart0_rx_frame", R"({"byte": 255, "ns": 1000, "format": "8N1"})");
        w.finish(2000);
    });
    EXPECT_EQ(d.changes["uart0.rx_byte"], (Changes{{0, "z"}, {100, "11111111"}, {1000, "z"}, {1100, "11111111"},
                                                   {2000, "z"}}));
    EXPECT_EQ(d.changes["uart0.rx"], (Changes{{0, "0"}, {100, "1"}, {1000, "0"}, {1100, "1"}}));
}

TEST(Vcd, ChangesAtOneInstantLeaveTheLastValue) {
    Dump d = dump([](VcdWriter& w) {
        w.event(0, "reset", R"("power_on")");
        w.event(0, "led_left", "false");
        w.event(500, "irq", "true");  // raised and taken at once: nothing shows
        w.event(500, "irq", "false");
        w.event(500, "led_left", "true");
        w.event(500, "led_left", "false");
        w.event(500, "led_left", "true");
        w.event(700, "intpnd", "1048576");  // TICK, bit 20
        w.event(900, "fiq", "true");
        w.finish(900);
    });
    EXPECT_EQ(d.changes["intc.irq"], (Changes{{0, "0"}}));
    EXPECT_EQ(d.changes["intc.fiq"], (Changes{{0, "0"}, {900, "1"}}));
    EXPECT_EQ(d.changes["leds.left"], (Changes{{0, "0"}, {500, "1"}}));
    EXPECT_EQ(d.changes["intc.TICK"], (Changes{{0, "0"}, {700, "1"}}));
    EXPECT_EQ(d.changes["intc.pending"], (Changes{{0, "0"}, {700, "100000000000000000000"}}));
    EXPECT_EQ(d.changes["cpu.reset"], (Changes{{0, "1"}}));
    // Each time stamp once, in order.
    EXPECT_EQ(d.text.find("#500\n"), d.text.rfind("#500\n"));
    EXPECT_LT(d.text.find("#500\n"), d.text.find("#700\n"));
}

TEST(Vcd, AResetCutsTheFrameOnTheTransmitLine) {
    Dump d = dump([](VcdWriter& w) {
        w.event(0, "uart0_tx_frame", R"({"byte": 0, "ns": 1000, "format": "8N1"})");
        w.event(250, "reset", R"("watchdog")");
        w.event(300, "halt", R"("stuck")");
        w.finish(2000);
    });
    EXPECT_EQ(d.changes["uart0.tx"], (Changes{{0, "0"}, {250, "1"}}));
    EXPECT_EQ(d.changes["uart0.tx_byte"], (Changes{{0, "z"}, {100, "0"}, {250, "z"}}));
    EXPECT_EQ(d.changes["cpu.halted"], (Changes{{0, "0"}, {300, "1"}}));
    EXPECT_TRUE(d.text.ends_with("#2000\n"));
}

TEST(Vcd, TheSegmentsAreLitWhereTheLatchIsLow) {
    Dump d = dump([](VcdWriter& w) {
        w.event(0, "segs", "255");
        w.event(10, "segs", "24");  // A: a b c e f g, the decimal point dark
        w.finish(10);
    });
    for (const char* s : {"a", "b", "c", "e", "f", "g"})
        EXPECT_EQ(d.changes[std::string("segs.") + s], (Changes{{0, "0"}, {10, "1"}})) << s;
    EXPECT_EQ(d.changes["segs.d"], (Changes{{0, "0"}}));
    EXPECT_EQ(d.changes["segs.dp"], (Changes{{0, "0"}}));
    EXPECT_EQ(d.changes["segs.latch"], (Changes{{0, "11111111"}, {10, "11000"}}));
}

}  // namespace
}  // namespace sim
