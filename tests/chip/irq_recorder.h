// An interrupt sink for chip tests that records each request with its virtual time.
#pragma once

#include <cstddef>
#include <vector>

#include "core/device.h"
#include "core/event_queue.h"

namespace sim::test {

class IrqRecorder : public IrqSink {
public:
    explicit IrqRecorder(const EventQueue& q) : q_(q) {}
    struct Request {
        unsigned bit;
        ns_t at;
    };
    void request(unsigned bit) override { log.push_back({bit, q_.now()}); }
    std::vector<ns_t> times(unsigned bit) const {
        std::vector<ns_t> t;
        for (const auto& r : log)
            if (r.bit == bit) t.push_back(r.at);
        return t;
    }
    size_t count(unsigned bit) const { return times(bit).size(); }
    std::vector<Request> log;

private:
    const EventQueue& q_;
};

}  // namespace sim::test
