/*
 * Saves a run's inputs as a script file. attach() borrows the session, ended() renders its inputs
 * to text, and write() later puts that text on disk. Whether the session keeps inputs is set
 * through RunOptions::keep_inputs, not here.
 */
#include "run/record_observer.h"

#include <fstream>

#include "run/record.h"
#include "run/session.h"

namespace sim {

namespace {

class RecordObserver : public RunObserver {
public:
    explicit RecordObserver(std::string path) : path_(std::move(path)) {}

    bool prepare(std::string* err) override { return can_write_file_at("--record", path_, err); }
    bool loaded(Board&, const std::string& image, std::string*) override {
        image_ = image;
        return true;
    }
    bool attach(Board&, Session& session, std::string*) override {
        session_ = &session;
        return true;
    }
    void ended(const RunEnd&) override {
        // Run calls this before it holds a halted board on show, so the script's end time is that
        // of the run itself.
        if (session_) script_ = recorded_script(session_->inputs(), session_->now(), image_);
    }
    bool write(std::string* err) override {
        if (!session_) return true;
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << script_;
        out.close();
        if (out) return true;
        *err = "--record: cannot write '" + path_ + "'";
        return false;
    }

private:
    std::string path_, image_, script_;
    // Not owned: Run::exec() drops its observers before the session is destroyed.
    Session* session_ = nullptr;
};

}  // namespace

std::unique_ptr<RunObserver> make_record_observer(const std::string& path) {
    return std::make_unique<RecordObserver>(path);
}

}  // namespace sim
