// Chip behaviours the S3C44B0X's documentation leaves open, each a choice of the command line
// (--chip NAME=VALUE). The first value of each is the default; a model's file-top note says
// what each value does there. A firmware that passes on boardsim must pass under every value,
// since the board may behave either way.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Each open point has two values: false is the first (the default), true the second.
struct ChipVariants {
    bool ticnt_restart = false;  // a write of TICNT while the tick runs restarts its countdown (rtc.h)
    bool floating_high = false;  // an undriven input pin without its pull-up reads 1 (ports.h)
    bool idle_bit_stays = false; // CLKCON's IDLE / STOP bits read as written after the wake-up (clkpower.h)
    bool bounce = false;         // the keys' and the touch panel's contacts chatter (touch_panel.h)
};

// One open point: its name, its two values (the first is the default), what it decides (lines
// of at most 80 characters, for --help), and where it is kept.
struct ChipVariantInfo {
    const char* name;
    const char* values[2];
    const char* about;
    bool ChipVariants::*second;
};
// Every open point, in the order --help lists them.
extern const ChipVariantInfo kChipVariants[];
extern const unsigned kChipVariantCount;

// Applies "NAME=VALUE" to v. False with a message for the user when NAME or VALUE is unknown.
bool parse_chip_variant(std::string_view text, ChipVariants* v, std::string* err);

}  // namespace sim
