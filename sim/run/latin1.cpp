/*
 * Converts between Latin-1 bytes and UTF-8 text. Every byte has a UTF-8 form, but the way back can
 * fail, and then no partial text is returned.
 */
#include "run/latin1.h"

namespace sim {

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    // Room for one byte in eight to double; the string grows if there are more.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // 0xF1 becomes C3 B1: 0xC0 | 3, then 0x80 | 0x31.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // U+0080..U+00FF are exactly the two-byte sequences led by C2 and C3.
            out.push_back(static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            ++i;
        } else {
            // A stray continuation byte, a lead byte cut off by the end and any longer sequence
            // all end here.
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace sim
