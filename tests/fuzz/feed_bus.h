// A bus for the fuzz targets that run firmware code: UART0 always has a received byte
// waiting and room to send; the bytes received are the fuzzer's, then an endless `tail`
// (so every reader ends); what the firmware sends is kept. Other registers read 0.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "hwreg.h"
#include "s3c44b0x.h"

class FeedBus : public hw::Bus {
public:
    explicit FeedBus(std::string_view tail = "\n") : tail_(tail) { hw::set_bus(this); }
    ~FeedBus() override { hw::set_bus(nullptr); }

    void feed(std::string_view bytes) {
        in_ = bytes;
        pos_ = 0;
    }
    // Bytes read past the fuzzer's input.
    size_t past_end() const { return past_end_; }
    std::string out;

    uint32 read(uint32 addr, unsigned) override {
        if (addr == UFSTAT0.address) return 1;  // one byte received, transmit FIFO not full
        if (addr == URXH0.address) {
            if (pos_ < in_.size()) return static_cast<uint8>(in_[pos_++]);
            return static_cast<uint8>(tail_[past_end_++ % tail_.size()]);
        }
        return 0;
    }
    void write(uint32 addr, uint32 value, unsigned) override {
        if (addr == UTXH0.address) out += static_cast<char>(value);
    }

private:
    std::string_view in_;
    size_t pos_ = 0;
    std::string tail_;
    size_t past_end_ = 0;
};

