// The board's text is Latin-1 (ISO-8859-1): each byte is the code point of the same number,
// so the meter's n with a tilde is the byte 0xF1. The host ends that show text to a person
// or take it from one (a UTF-8 terminal, the front panel's console pane) convert here, and
// only there: logs, pipes and sockets carry the board's bytes unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Every byte as the UTF-8 of its code point (bytes below 0x80 unchanged).
std::string latin1_to_utf8(std::string_view bytes);

// The Latin-1 bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or has a
// character above U+00FF, which the serial line cannot carry. Nothing is passed through
// or replaced: a sequence sent as its raw bytes would reach the board as other letters.
std::optional<std::string> utf8_to_latin1(std::string_view text);

}  // namespace sim
