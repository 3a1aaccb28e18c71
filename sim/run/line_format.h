// What a serial line does with a byte when its two ends are not set alike: the sender's
// frame (start bit, data bits LSB first, parity, stop bits, at its baud rate) as the
// receiver samples it at its own rate and in its own format. A receiver starts a byte at a
// falling edge, takes each bit in the middle of its own bit time and after the stop bit
// looks for the next falling edge, so a wrong rate or format gives the garbage a real
// terminal shows (sometimes more or fewer bytes than were sent).
#pragma once

#include <string>
#include <vector>

namespace sim {

struct LineFormat {
    enum class Parity { None, Odd, Even, Mark, Space };
    double baud = 115200;
    unsigned data_bits = 8;
    Parity parity = Parity::None;
    unsigned stop_bits = 1;
};

// The terminal's settings: 115200 baud, 8N1.
inline constexpr double kTerminalBaud = 115200;

// True when bytes pass unchanged: the same format and rates within 2 % of each other.
bool line_formats_agree(const LineFormat& a, const LineFormat& b);
// One byte as a receiver takes it, with what its error status would flag: the parity bit
// it sampled disagrees with its parity setting, the stop bit sampled low (a framing
// error), or the whole frame sampled low (a break; a framing error too).
struct LineByte {
    unsigned char byte = 0;
    bool parity_error = false;
    bool frame_error = false;
    bool brk = false;
};
// The bytes a receiver set as `to` takes from one byte sent as `from` on an idle line.
std::vector<LineByte> line_sample(unsigned char byte, const LineFormat& from, const LineFormat& to);
// The same, bytes only (what a terminal shows).
std::string line_carry(unsigned char byte, const LineFormat& from, const LineFormat& to);
// "115200 baud 8N1", "500000 baud 8E1".
std::string describe_line(const LineFormat& f);

}  // namespace sim
