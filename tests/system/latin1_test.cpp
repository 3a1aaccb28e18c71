// The board's Latin-1 text against UTF-8, both ways, as the terminal and the front panel
// convert it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/latin1.h"

namespace {

struct Case {
    const char* what;
    std::string latin1;  // the board's bytes
    std::string utf8;    // the same text in UTF-8
};

const Case kBothWays[] = {
    {"ASCII and control bytes unchanged", "12\n\x01\x7F", "12\n\x01\x7F"},
    {"the empty text", "", ""},
    {"the meter's question", "  - A\xF1o (2 digitos): ", "  - A\xC3\xB1o (2 digitos): "},
    {"capital N tilde, e acute", "\xD1 \xE9", "\xC3\x91 \xC3\xA9"},
    {"the ends of the upper half", "\x80\xBF\xC0\xFF", "\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
};

class Latin1BothWays : public ::testing::TestWithParam<Case> {};

TEST_P(Latin1BothWays, Converts) {
    const Case& c = GetParam();
    EXPECT_EQ(sim::latin1_to_utf8(c.latin1), c.utf8) << c.what;
    EXPECT_EQ(sim::utf8_to_latin1(c.utf8), std::optional<std::string>(c.latin1)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Latin1, Latin1BothWays, ::testing::ValuesIn(kBothWays));

// UTF-8 texts the serial line cannot carry: refused whole, never passed on as raw bytes
// (which the board would read as other letters).
struct Refused {
    const char* what;
    std::string utf8;
};

const Refused kRefused[] = {
    {"the euro sign, above U+00FF", "5 \xE2\x82\xAC"},
    {"a four-byte character", "\xF0\x9F\x98\x80"},
    {"a sequence cut at the end", "A\xC3"},
    {"a raw Latin-1 byte, not UTF-8", "A\xF1o"},
    {"a bad continuation byte", "\xC3\x28"},
    {"a lone continuation byte", "\x80"},
    {"an overlong ASCII letter", "\xC1\x81"},
};

class Latin1Refused : public ::testing::TestWithParam<Refused> {};

TEST_P(Latin1Refused, IsNotConverted) {
    const Refused& c = GetParam();
    EXPECT_EQ(sim::utf8_to_latin1(c.utf8), std::nullopt) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Latin1, Latin1Refused, ::testing::ValuesIn(kRefused));

}  // namespace
