// The master clock MCLK, as the clock-and-power model derives it from the PLL registers.
#pragma once

#include <cstdint>

namespace sim {

class MclkSource {
public:
    virtual ~MclkSource() = default;
    virtual uint32_t mclk_hz() const = 0;
};

// A fixed MCLK, for chip tests.
class FixedMclk : public MclkSource {
public:
    explicit FixedMclk(uint32_t hz) : hz_(hz) {}
    uint32_t mclk_hz() const override { return hz_; }
    void set(uint32_t hz) { hz_ = hz; }

private:
    uint32_t hz_;
};

}  // namespace sim
