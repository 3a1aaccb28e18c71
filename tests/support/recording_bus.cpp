/*
 * Answers register reads from per-address queues and logs reads and writes in one list, from which
 * the write sequences are later filtered for comparison.
 */
#include "recording_bus.h"

#include <algorithm>
#include <cstdio>
#include <functional>

uint32 RecordingBus::read(uint32 addr, unsigned size) {
    auto hook = on_read.find(addr);
    // The hook runs before the lookup, so a value it sets is what this same read returns.
    if (hook != on_read.end()) hook->second();
    uint32_t v = 0;
    auto it = reads_.find(addr);
    if (it != reads_.end() && !it->second.empty()) {
        v = it->second.front();
        // The last value stays queued: 1, 2 reads as 1, 2, 2.
        if (it->second.size() > 1) it->second.pop_front();
    }
    log.push_back({Access::Read, addr, v, size});
    return v;
}

void RecordingBus::write(uint32 addr, uint32 value, unsigned size) {
    log.push_back({Access::Write, addr, value, size});
    // A write discards whatever values were still queued for the address.
    if (std::find(keep_.begin(), keep_.end(), addr) == keep_.end()) reads_[addr] = {value};
}

std::vector<RegWrite> RecordingBus::writes() const {
    std::vector<RegWrite> out;
    for (const auto& a : log)
        if (a.kind == Access::Write) out.push_back({a.addr, a.value});
    return out;
}

std::vector<RegWrite> RecordingBus::writes_to(uint32_t addr) const {
    std::vector<RegWrite> out;
    for (const auto& a : log)
        if (a.kind == Access::Write && a.addr == addr) out.push_back({a.addr, a.value});
    return out;
}

std::string describe(const std::vector<RegWrite>& ws) {
    std::string s;
    char buf[40];
    for (const auto& w : ws) {
        // The longest entry takes 25 characters, so buf never truncates it.
        std::snprintf(buf, sizeof buf, "(0x%08x, 0x%x) ", static_cast<unsigned>(w.addr), static_cast<unsigned>(w.value));
        s += buf;
    }
    return s;
}
