#include "run/events_observer.h"

#include <cstdio>

#include "core/trace.h"
#include "run/session.h"

namespace sim {

namespace {

class EventsObserver : public RunObserver, public TraceSink {
public:
    explicit EventsObserver(std::string path) : path_(std::move(path)) {}
    ~EventsObserver() override {
        if (f_) std::fclose(f_);
    }

    bool prepare(std::string* err) override { return can_write_file_at("--events", path_, err); }
    bool attach(Board& board, Session& session, std::string* err) override {
        f_ = std::fopen(path_.c_str(), "w");
        if (!f_) {
            *err = "--events: cannot write '" + path_ + "'";
            return false;
        }
        board_ = &board;
        session_ = &session;
        session.set_trace(this);
        return true;
    }
    void event(ns_t t, std::string_view source, std::string_view value) override {
        if (!f_) return;
        if (std::fprintf(f_, "{\"t_ns\": %llu, \"source\": \"%.*s\", \"value\": %.*s}\n",
                         static_cast<unsigned long long>(t), static_cast<int>(source.size()), source.data(),
                         static_cast<int>(value.size()), value.data()) < 0)
            failed_ = true;
    }
    void ended(const RunEnd& end) override {
        if (!session_) return;
        session_->set_trace(nullptr);
        event(board_->now(), "end", "{\"status\": " + std::to_string(end.status) + "}");
    }
    bool write(std::string* err) override {
        if (!f_) return true;
        bool ok = !failed_ && std::fflush(f_) == 0 && !std::ferror(f_);
        if (std::fclose(f_) != 0) ok = false;
        f_ = nullptr;
        if (!ok) *err = "--events: writing '" + path_ + "' failed";
        return ok;
    }

private:
    std::string path_;
    std::FILE* f_ = nullptr;
    Board* board_ = nullptr;
    Session* session_ = nullptr;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<RunObserver> make_events_observer(const std::string& path) {
    return std::make_unique<EventsObserver>(path);
}

}  // namespace sim
