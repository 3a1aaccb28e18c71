// The framing of GDB's remote serial protocol, without a target: packets `$data#cs` with a
// two-digit checksum, the acknowledgements `+` and `-`, the interrupt byte 0x03, and the
// escape `}` (the next byte XOR 0x20) that binary data uses. Run-length encoding is never
// sent (a stub may leave it out) and is not expected from GDB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

// The largest packet payload accepted and announced (qSupported PacketSize).
constexpr size_t kMaxPacket = 0x4000;

// `$payload#cs`, with `#`, `$`, `}` and `*` in the payload escaped.
std::string frame(std::string_view payload);

// Bytes from the debugger, cut into what they mean.
class PacketReader {
public:
    struct Event {
        enum class Kind {
            Packet,     // a packet whose checksum is right (payload unescaped)
            Interrupt,  // 0x03 outside a packet: the debugger asks the target to stop
            Ack,        // '+'
            Nack,       // '-': resend the last packet
            Bad,        // a packet with a wrong or malformed checksum: answer '-'
            TooLong,    // a packet longer than kMaxPacket (its checksum is not checked)
        };
        Kind kind;
        std::string payload;
    };
    // Appends the events the bytes complete; a packet may arrive in any number of pieces.
    void feed(std::string_view bytes, std::vector<Event>& out);
    void reset();

private:
    enum class State { Idle, Data, Escape, Sum1, Sum2 };
    State state_ = State::Idle;
    std::string data_;
    uint8_t sum_ = 0;       // of the bytes as sent (escapes included)
    uint8_t got_ = 0;       // the checksum sent
    bool bad_digit_ = false;
    bool too_long_ = false;
};

// Hex helpers for the packets' fields.
std::string to_hex(std::string_view bytes);
// Pairs of hex digits to bytes; false on an odd length or a non-hex digit.
bool from_hex(std::string_view hex, std::string* out);
// A hex number of at most 16 digits, with nothing else; false otherwise.
bool parse_hex(std::string_view s, uint64_t* v);
// A 32-bit value as 8 hex digits in the target's (little-endian) byte order, and back.
std::string word_hex(uint32_t v);
bool hex_word(std::string_view hex8, uint32_t* v);

}  // namespace sim::gdb
