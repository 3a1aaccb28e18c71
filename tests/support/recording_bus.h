// A Bus for unit tests: logs every register access in order and answers reads from a map
// (a queue of values per address, the last one repeating; 0 for an address never set).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <functional>
#include <vector>

#include "hwreg.h"

struct Access {
    enum Kind { Read, Write } kind;
    uint32_t addr;
    uint32_t value;
    unsigned size;
    bool operator==(const Access&) const = default;
};

// A write as register sequences are written in the tests: (register address, value).
struct RegWrite {
    uint32_t addr;
    uint32_t value;
    bool operator==(const RegWrite&) const = default;
};

class RecordingBus : public hw::Bus {
public:
    RecordingBus() { hw::set_bus(this); }
    ~RecordingBus() override { hw::set_bus(nullptr); }

    uint32 read(uint32 addr, unsigned size) override;
    void write(uint32 addr, uint32 value, unsigned size) override;
    void delay_pass() override { ++delay_passes; }

    // Reads of addr return v (replacing what was queued); a write also updates it unless
    // the address is marked with keep_reads().
    void set(uint32_t addr, uint32_t v) { reads_[addr] = {v}; }
    // Reads of addr return the values in turn; the last repeats.
    void queue(uint32_t addr, std::vector<uint32_t> vs) { reads_[addr] = std::deque<uint32_t>(vs.begin(), vs.end()); }
    // Writes to addr do not change what reads of it return (status registers, latches).
    void keep_reads(uint32_t addr) { keep_.push_back(addr); }
    // Called on every read of addr before it is answered (to model a device reacting).
    std::map<uint32_t, std::function<void()>> on_read;

    std::vector<Access> log;
    uint64_t delay_passes = 0;

    std::vector<RegWrite> writes() const;                      // every write, in order
    std::vector<RegWrite> writes_to(uint32_t addr) const;      // the writes of one address
    void clear() { log.clear(); }

private:
    std::map<uint32_t, std::deque<uint32_t>> reads_;
    std::vector<uint32_t> keep_;
};

std::string describe(const std::vector<RegWrite>& ws);
