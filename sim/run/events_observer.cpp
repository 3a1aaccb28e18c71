/*
 * Writes a run's events as JSON lines. The observer is its own sink: open_sink stores the stream
 * that event prints to, and close_sink adds the end line and lets go of the stream.
 */
#include "run/events_observer.h"

#include <cstdio>

#include "core/trace.h"
#include "run/trace_observer.h"

namespace sim {

namespace {

class EventsObserver : public TraceFileObserver, public TraceSink {
public:
    explicit EventsObserver(std::string path) : TraceFileObserver("--events", std::move(path)) {}

    void event(ns_t t, std::string_view source, std::string_view value) override {
        if (!f_ || is_signal_event(source)) return;
        // value goes in unquoted, so it must already be JSON. The lengths are passed because a
        // string_view need not end in a null. One failed write marks the whole file as failed.
        if (std::fprintf(f_, "{\"t_ns\": %llu, \"source\": \"%.*s\", \"value\": %.*s}\n",
                         static_cast<unsigned long long>(t), static_cast<int>(source.size()), source.data(),
                         static_cast<int>(value.size()), value.data()) < 0)
            failed_ = true;
    }

protected:
    TraceSink* open_sink(std::FILE* f) override {
        f_ = f;
        return this;
    }
    void close_sink(ns_t now, const RunEnd& end) override {
        // Sent before f_ is cleared, since event drops everything without a stream.
        event(now, "end", "{\"status\": " + std::to_string(end.status) + "}");
        f_ = nullptr;
    }
    bool sink_failed() const override { return failed_; }

private:
    std::FILE* f_ = nullptr;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<RunObserver> make_events_observer(const std::string& path) {
    return std::make_unique<EventsObserver>(path);
}

}  // namespace sim
