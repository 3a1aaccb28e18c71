/*
 * Ties the debugger server to the life of one run. The port is opened when the image is loaded,
 * the server is given to the session on attach, and the two are parted when the run ends. The
 * calls must come in that order, since attach uses the server that loaded creates.
 */
#include "gdb/run_gdb.h"

#include <climits>
#include <cstdlib>

#include "gdb/server.h"
#include "run/session.h"

namespace sim::gdb {

namespace {

class RunGdb : public RunObserver {
public:
    RunGdb(int port, bool wait) : port_(port), wait_(wait) {}
    // The session holds a plain pointer to the server, so it is cleared before server_ is
    // destroyed.
    ~RunGdb() override {
        if (session_) session_->set_debugger(nullptr);
    }

    bool loaded(Board& board, const std::string& image, std::string* err) override {
        server_ = std::make_unique<Server>(board);
        if (!server_->listen(port_, err)) {
            *err = "--gdb: " + *err;
            return false;
        }
        // The port is asked of the server, because port_ may be 0 for a free one.
        std::string where = "127.0.0.1:" + std::to_string(server_->port());
        say("GDB stub on " + where +
            (wait_ ? "; the CPU waits at the boot monitor's first instruction until a debugger continues it" : ""));
        // The absolute path, so that the command works from any directory.
        char abs[PATH_MAX];
        std::string path = realpath(image.c_str(), abs) ? abs : image;
        if (board.raw_image())
            say("connect with: gdb-multiarch -ex 'target remote " + where + "' (give gdb the ELF for symbols: " + path +
                " is a raw image)");
        else
            say("connect with: gdb-multiarch " + path + " -ex 'target remote " + where + "'");
        return true;
    }
    bool attach(Board&, Session& session, std::string*) override {
        session_ = &session;
        server_->on_kill([&session] { session.request_stop(); });
        if (wait_) server_->hold();
        session.set_debugger(server_.get());
        return true;
    }
    void ended(const RunEnd& end) override {
        if (session_) session_->set_debugger(nullptr);
        // Keeps the destructor from using the session after the run.
        session_ = nullptr;
        if (server_) server_->run_ended(end.status);
    }

private:
    int port_;
    bool wait_;
    std::unique_ptr<Server> server_;
    Session* session_ = nullptr;
};

}  // namespace

std::unique_ptr<RunObserver> make_gdb_observer(int port, bool wait) { return std::make_unique<RunGdb>(port, wait); }

}  // namespace sim::gdb
