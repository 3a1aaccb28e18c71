#include "run/line_format.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace sim {

bool line_formats_agree(const LineFormat& a, const LineFormat& b) {
    return a.data_bits == b.data_bits && a.parity == b.parity && a.stop_bits == b.stop_bits && a.baud > 0 &&
           b.baud > 0 && std::fabs(a.baud / b.baud - 1.0) < 0.02;
}

std::string line_carry(unsigned char byte, const LineFormat& from, const LineFormat& to) {
    if (line_formats_agree(from, to)) return std::string(1, static_cast<char>(byte));
    if (from.baud <= 0 || to.baud <= 0) return {};
    // The sender's frame, one level a bit time.
    std::vector<int> bits{0};
    unsigned ones = 0;
    for (unsigned i = 0; i < from.data_bits; ++i) {
        int b = (byte >> i) & 1;
        ones += b;
        bits.push_back(b);
    }
    switch (from.parity) {
    case LineFormat::Parity::None: break;
    case LineFormat::Parity::Odd: bits.push_back(ones % 2 == 0); break;
    case LineFormat::Parity::Even: bits.push_back(ones % 2 == 1); break;
    case LineFormat::Parity::Mark: bits.push_back(1); break;
    case LineFormat::Parity::Space: bits.push_back(0); break;
    }
    for (unsigned i = 0; i < from.stop_bits; ++i) bits.push_back(1);
    const double t_bit = 1.0 / from.baud, r_bit = 1.0 / to.baud;
    const int n = static_cast<int>(bits.size());
    auto level = [&](double t) {
        int k = static_cast<int>(std::floor(t / t_bit));
        return k < 0 || k >= n ? 1 : bits[size_t(k)];
    };
    const unsigned r_parity = to.parity == LineFormat::Parity::None ? 0 : 1;
    std::string out;
    double after = -1;  // the receiver looks for a falling edge after this time
    for (int k = 0; k < n; ++k) {
        double edge = k * t_bit;
        if (edge <= after || bits[size_t(k)] != 0 || (k > 0 && bits[size_t(k - 1)] != 1)) continue;
        if (level(edge + 0.5 * r_bit) != 0) continue;  // a glitch, not a start bit
        unsigned v = 0;
        for (unsigned i = 0; i < to.data_bits; ++i) v |= unsigned(level(edge + (1.5 + i) * r_bit)) << i;
        out += static_cast<char>(v);
        after = edge + (1.5 + to.data_bits + r_parity) * r_bit;  // the stop bit's sample
    }
    return out;
}

std::string describe_line(const LineFormat& f) {
    static const char kParity[] = {'N', 'O', 'E', 'M', 'S'};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f baud %u%c%u", f.baud, f.data_bits, kParity[static_cast<int>(f.parity)],
                  f.stop_bits);
    return buf;
}

}  // namespace sim
