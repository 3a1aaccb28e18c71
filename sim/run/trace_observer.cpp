/*
 * Opens the trace file on attach and registers with the session a sink, made by the subclass, that
 * writes into it. ended() takes the sink off the session before close_sink() writes the ending, so
 * no event can follow it. write() then closes the file and reports any failure gathered on the
 * way.
 */
#include "run/trace_observer.h"

#include "run/session.h"

namespace sim {

TraceFileObserver::TraceFileObserver(std::string option, std::string path)
    : option_(std::move(option)), path_(std::move(path)) {}

TraceFileObserver::~TraceFileObserver() {
    if (session_) session_->remove_trace(sink_);
    if (f_) std::fclose(f_);
}

bool TraceFileObserver::prepare(std::string* err) { return can_write_file_at(option_, path_, err); }

bool TraceFileObserver::attach(Board& board, Session& session, std::string* err) {
    f_ = std::fopen(path_.c_str(), "w");
    if (!f_) {
        *err = option_ + ": cannot write '" + path_ + "'";
        return false;
    }
    board_ = &board;
    session_ = &session;
    sink_ = open_sink(f_);
    session.add_trace(sink_);
    return true;
}

void TraceFileObserver::ended(const RunEnd& end) {
    if (!session_) return;
    session_->remove_trace(sink_);
    // Cleared so that neither a second ended() nor the destructor removes the sink again.
    session_ = nullptr;
    close_sink(board_->now(), end);
}

bool TraceFileObserver::write(std::string* err) {
    if (!f_) return true;
    bool ok = !sink_failed() && std::fflush(f_) == 0 && !std::ferror(f_);
    if (std::fclose(f_) != 0) ok = false;
    // Cleared so that the destructor does not close the file twice.
    f_ = nullptr;
    if (!ok) *err = option_ + ": writing '" + path_ + "' failed";
    return ok;
}

}  // namespace sim
