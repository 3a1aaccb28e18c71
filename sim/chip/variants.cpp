/*
 * Turns the text of a --chip option into one flag of ChipVariants. Each table row ties a name and
 * its two value words to a pointer to the flag, and parse_chip_variant searches the rows, so a
 * further choice needs a row and a bool but no parser change. A failed parse fills *err and leaves
 * *v untouched.
 */
#include "chip/variants.h"

namespace sim {

const ChipVariantInfo kChipVariants[] = {
    {"ticnt", {"keep", "restart"},
     "a write of TICNT while the tick runs: keep its countdown (a new count takes\n"
     "effect at the next tick), or restart it",
     &ChipVariants::ticnt_restart},
    {"float", {"low", "high"},
     "what an input pin reads that nothing drives while its pull-up is off (PUPx\n"
     "bit 1)",
     &ChipVariants::floating_high},
    {"idle_bit", {"clears", "stays"},
     "CLKCON's IDLE and STOP bits after the wake-up: read 0, or stay set until the\n"
     "firmware clears them (a later write of CLKCON then idles again)",
     &ChipVariants::idle_bit_stays},
    {"bounce", {"off", "on"},
     "the board's keys and touch panel: clean edges, or a contact that chatters five\n"
     "times within 2 ms at each press and release",
     &ChipVariants::bounce},
};
const unsigned kChipVariantCount = sizeof kChipVariants / sizeof kChipVariants[0];

bool parse_chip_variant(std::string_view text, ChipVariants* v, std::string* err) {
    size_t eq = text.find('=');
    std::string_view name = text.substr(0, eq);
    for (unsigned i = 0; i < kChipVariantCount; i++) {
        const ChipVariantInfo& c = kChipVariants[i];
        if (name != c.name) continue;
        // With no '=', as in "bounce", the name is the whole text and the value is empty, so the
        // message offers off or on.
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : text.substr(eq + 1);
        for (unsigned k = 0; k < 2; k++)
            if (value == c.values[k]) {
                // "ticnt=restart" matches at k = 1 and sets ticnt_restart; "ticnt=keep" matches at
                // k = 0 and clears it, so a repeated option overrides the earlier one.
                v->*c.second = k == 1;
                return true;
            }
        *err = "--chip " + std::string(name) + " must be " + c.values[0] + " or " + c.values[1] + ", not '" +
               std::string(value) + "'";
        return false;
    }
    std::string names;
    for (unsigned i = 0; i < kChipVariantCount; i++) names += std::string(i ? ", " : "") + kChipVariants[i].name;
    *err = "--chip needs NAME=VALUE with NAME one of " + names + ", not '" + std::string(text) + "'";
    return false;
}

}  // namespace sim
