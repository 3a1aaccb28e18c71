// The console as the application's tests see it: a recording bus whose UART0 always has a
// received byte waiting and room to send, that feeds the receiver from a string (a test
// fails if the firmware reads past its end) and collects every byte written to UTXH0.
#pragma once

#include <stdexcept>
#include <string>

#include "recording_bus.h"
#include "s3c44b0x.h"

class Console {
public:
    explicit Console(RecordingBus& bus) : bus_(bus) {
        bus_.set(UFSTAT0.address, 1);  // one byte received, transmit FIFO not full
        bus_.keep_reads(UFSTAT0.address);
        bus_.on_read[URXH0.address] = [this] {
            if (pos_ >= input_.size()) throw std::runtime_error("the firmware read past the end of the console input");
            bus_.set(URXH0.address, static_cast<uint8_t>(input_[pos_++]));
        };
    }
    // Text the operator types (lines end with a line feed).
    void type(const std::string& s) { input_ += s; }
    bool all_read() const { return pos_ == input_.size(); }
    // Everything sent on UART0 so far, byte for byte.
    std::string output() const {
        std::string out;
        for (const auto& w : bus_.writes_to(UTXH0.address)) out += static_cast<char>(w.value);
        return out;
    }

private:
    RecordingBus& bus_;
    std::string input_;
    size_t pos_ = 0;
};

// How often needle occurs in haystack.
inline int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + needle.size())) n++;
    return n;
}
