/*
 * Frames outgoing payloads, cuts the incoming byte stream into events, and converts between bytes
 * and hex digits. The reader is a state machine whose place is kept in members, so a call may end
 * in the middle of a packet or an escape and the next one goes on from there. On both sides the
 * checksum is added up over the bytes as they travel, before unescaping. The hex parsers report
 * bad input by returning false.
 */
#include "gdb/packet.h"

namespace sim::gdb {

namespace {

const char kDigits[] = "0123456789abcdef";

// Takes both letter cases. Callers must test for -1 before shifting the result into a value.
int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The payload "OK" becomes `$OK#9a`: 0x4f + 0x4b = 0x9a. The `$` and `#` are added outside put()
// and so stay out of the sum.
std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    out += '$';
    uint8_t sum = 0;
    auto put = [&](char c) {
        out += c;
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    };
    for (char c : payload) {
        // An unescaped `*` in a reply would be read as run-length encoding. A `}` goes out as
        // `}]`, since 0x7d ^ 0x20 = 0x5d.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            put('}');
            put(static_cast<char>(c ^ 0x20));
        } else {
            put(c);
        }
    }
    out += '#';
    out += kDigits[sum >> 4];
    out += kDigits[sum & 15];
    return out;
}

void PacketReader::reset() {
    state_ = State::Idle;
    data_.clear();
}

void PacketReader::feed(std::string_view bytes, std::vector<Event>& out) {
    using K = Event::Kind;
    for (char c : bytes) {
        uint8_t b = static_cast<uint8_t>(c);
        switch (state_) {
        case State::Idle:
            // Anything else between packets is line noise and is ignored.
            if (c == '$') {
                state_ = State::Data;
                data_.clear();
                sum_ = 0;
                too_long_ = false;
                bad_digit_ = false;
            } else if (b == 0x03) {
                out.push_back({K::Interrupt, {}});
            } else if (c == '+') {
                out.push_back({K::Ack, {}});
            } else if (c == '-') {
                out.push_back({K::Nack, {}});
            }
            break;
        case State::Data:
        case State::Escape:
            if (c == '#') {
                // An escape with nothing after it leaves the packet malformed.
                bad_digit_ = state_ == State::Escape;
                state_ = State::Sum1;
                break;
            }
            if (c == '$') {  // a new packet before the old one ended: the old one is lost
                out.push_back({K::Bad, {}});
                data_.clear();
                sum_ = 0;
                too_long_ = false;
                state_ = State::Data;
                break;
            }
            sum_ = static_cast<uint8_t>(sum_ + b);
            if (state_ == State::Data && c == '}') {
                state_ = State::Escape;
                break;
            }
            // Past the limit the bytes are dropped, but the states go on to the checksum, so the
            // packet's end is still found and one TooLong event comes out.
            if (data_.size() >= kMaxPacket)
                too_long_ = true;
            else
                data_ += state_ == State::Escape ? static_cast<char>(b ^ 0x20) : c;
            state_ = State::Data;
            break;
        case State::Sum1: {
            int d = digit(c);
            if (d < 0) bad_digit_ = true;
            // A bad digit counts as 0 here; bad_digit_ makes the packet Bad even if the sum then
            // happens to match.
            got_ = static_cast<uint8_t>((d < 0 ? 0 : d) << 4);
            state_ = State::Sum2;
            break;
        }
        case State::Sum2: {
            int d = digit(c);
            if (d < 0) bad_digit_ = true;
            got_ = static_cast<uint8_t>(got_ | (d < 0 ? 0 : d));
            state_ = State::Idle;
            if (too_long_)
                out.push_back({K::TooLong, {}});
            else if (bad_digit_ || got_ != sum_)
                out.push_back({K::Bad, {}});
            else
                out.push_back({K::Packet, std::move(data_)});
            // A moved-from string has no specified content, so it is emptied explicitly.
            data_.clear();
            break;
        }
        }
    }
}

std::string to_hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        uint8_t b = static_cast<uint8_t>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// On an odd length *out is left alone; on a bad digit it holds the bytes converted before it.
bool from_hex(std::string_view hex, std::string* out) {
    if (hex.size() % 2) return false;
    out->clear();
    out->reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int h = digit(hex[i]), l = digit(hex[i + 1]);
        if (h < 0 || l < 0) return false;
        *out += static_cast<char>(h << 4 | l);
    }
    return true;
}

bool parse_hex(std::string_view s, uint64_t* v) {
    // Sixteen digits of 4 bits fill the 64-bit result exactly, so the shift below never loses one.
    if (s.empty() || s.size() > 16) return false;
    uint64_t r = 0;
    for (char c : s) {
        int d = digit(c);
        if (d < 0) return false;
        r = r << 4 | static_cast<uint64_t>(d);
    }
    *v = r;
    return true;
}

// The lowest byte comes first: 0x8000 gives "00800000".
std::string word_hex(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; i++) b[i] = static_cast<char>(v >> (8 * i));
    return to_hex(b);
}

bool hex_word(std::string_view hex8, uint32_t* v) {
    std::string b;
    if (hex8.size() != 8 || !from_hex(hex8, &b)) return false;
    uint32_t r = 0;
    // Runs from the last byte to the first, so that the first one ends up lowest.
    for (int i = 3; i >= 0; i--) r = r << 8 | static_cast<uint8_t>(b[i]);
    *v = r;
    return true;
}

}  // namespace sim::gdb
