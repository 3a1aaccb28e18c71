/*
 * Works out what a receiver makes of a byte sent with other line settings. line_sample lays the
 * sender's frame out as levels over time and reads it at the receiver's rate; line_carry keeps
 * just the bytes of that result. Formats that agree skip the simulation.
 */
#include "run/line_format.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace sim {

// Both rates must be above 0 before the division. 117000 against 115200 is 1.6 % off and agrees;
// 118000 is 2.4 % off and does not.
bool line_formats_agree(const LineFormat& a, const LineFormat& b) {
    return a.data_bits == b.data_bits && a.parity == b.parity && a.stop_bits == b.stop_bits && a.baud > 0 &&
           b.baud > 0 && std::fabs(a.baud / b.baud - 1.0) < 0.02;
}

namespace {

// The parity bit a format sends for data with `ones` set bits; -1 without parity.
int parity_bit(LineFormat::Parity p, unsigned ones) {
    switch (p) {
    case LineFormat::Parity::None: return -1;
    // Makes the total of ones odd: four set data bits give 1, three give 0. Even is the reverse.
    case LineFormat::Parity::Odd: return ones % 2 == 0;
    case LineFormat::Parity::Even: return ones % 2 == 1;
    case LineFormat::Parity::Mark: return 1;
    case LineFormat::Parity::Space: return 0;
    }
    return -1;
}

}  // namespace

std::string line_carry(unsigned char byte, const LineFormat& from, const LineFormat& to) {
    std::string out;
    for (const LineByte& b : line_sample(byte, from, to)) out += static_cast<char>(b.byte);
    return out;
}

std::vector<LineByte> line_sample(unsigned char byte, const LineFormat& from, const LineFormat& to) {
    if (line_formats_agree(from, to)) return {LineByte{byte}};
    if (from.baud <= 0 || to.baud <= 0) return {};
    // The sender's frame, one level a bit time.
    std::vector<int> bits{0};
    unsigned ones = 0;
    for (unsigned i = 0; i < from.data_bits; ++i) {
        int b = (byte >> i) & 1;
        ones += b;
        bits.push_back(b);
    }
    if (int p = parity_bit(from.parity, ones); p >= 0) bits.push_back(p);
    for (unsigned i = 0; i < from.stop_bits; ++i) bits.push_back(1);
    const double t_bit = 1.0 / from.baud, r_bit = 1.0 / to.baud;
    const int n = static_cast<int>(bits.size());
    auto level = [&](double t) {
        int k = static_cast<int>(std::floor(t / t_bit));
        // Outside the frame the line idles high.
        return k < 0 || k >= n ? 1 : bits[size_t(k)];
    };
    const unsigned r_parity = to.parity == LineFormat::Parity::None ? 0 : 1;
    std::vector<LineByte> out;
    double after = -1;  // the receiver looks for a falling edge after this time
    for (int k = 0; k < n; ++k) {
        double edge = k * t_bit;
        // A start is a 0 after a 1, the idle line serving as the 1 before the first bit. Edges up
        // to the last stop bit's sample belong to the byte already taken.
        if (edge <= after || bits[size_t(k)] != 0 || (k > 0 && bits[size_t(k - 1)] != 1)) continue;
        if (level(edge + 0.5 * r_bit) != 0) continue;  // a glitch, not a start bit
        unsigned v = 0, r_ones = 0;
        for (unsigned i = 0; i < to.data_bits; ++i) {
            // Data bit 0 has its middle 1.5 bit times after the edge. Sent at 9600 and read at
            // 19200, that is 0.75 of a sender's bit, so the receiver still sees the start bit.
            int b = level(edge + (1.5 + i) * r_bit);
            v |= unsigned(b) << i;
            r_ones += unsigned(b);
        }
        LineByte got{static_cast<unsigned char>(v)};
        // A break needs the parity bit, if there is one, and the stop bit low as well.
        bool all_low = v == 0;
        if (r_parity) {
            int p = level(edge + (1.5 + to.data_bits) * r_bit);
            got.parity_error = p != parity_bit(to.parity, r_ones);
            all_low = all_low && p == 0;
        }
        // The receiver checks its first stop bit only.
        after = edge + (1.5 + to.data_bits + r_parity) * r_bit;  // the stop bit's sample
        got.frame_error = level(after) == 0;
        got.brk = all_low && got.frame_error;
        out.push_back(got);
    }
    return out;
}

std::string describe_line(const LineFormat& f) {
    // Indexed by the value of Parity, so the letters must keep the order of the enum.
    static const char kParity[] = {'N', 'O', 'E', 'M', 'S'};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f baud %u%c%u", f.baud, f.data_bits, kParity[static_cast<int>(f.parity)],
                  f.stop_bits);
    return buf;
}

}  // namespace sim
