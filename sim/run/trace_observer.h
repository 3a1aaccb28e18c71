// A run observer that writes the board's trace to a file as the run goes (--events, --vcd):
// the file is checked before the run, opened as the session is set up, and closed when the
// run ends, a failed write told then.
#pragma once

#include <cstdio>
#include <string>

#include "core/trace.h"
#include "run/run.h"

namespace sim {

class TraceFileObserver : public RunObserver {
public:
    // option: how the user named it ("--vcd"), for the messages.
    TraceFileObserver(std::string option, std::string path);
    ~TraceFileObserver() override;

    bool prepare(std::string* err) override;
    bool attach(Board& board, Session& session, std::string* err) override;
    void ended(const RunEnd& end) override;
    bool write(std::string* err) override;

protected:
    // The sink to tell the events to, writing into f (which stays this observer's).
    virtual TraceSink* open_sink(std::FILE* f) = 0;
    // The run has ended at `now`; the sink is told nothing more: write what ends the file.
    virtual void close_sink(ns_t now, const RunEnd& end) = 0;
    // A write of the sink's failed.
    virtual bool sink_failed() const = 0;

private:
    std::string option_, path_;
    std::FILE* f_ = nullptr;
    Board* board_ = nullptr;
    Session* session_ = nullptr;
    TraceSink* sink_ = nullptr;
};

}  // namespace sim
