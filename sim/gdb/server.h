// boardsim --gdb: the GDB stub on a TCP port of 127.0.0.1, one debugger at a time. A
// second connection while one is attached is refused (closed at once, with a message on
// stderr) and the first keeps its session. The socket is served from the run loop's
// thread, between slices, like the host end of UART0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdb/stub.h"
#include "run/control.h"
#include "run/serial.h"

namespace sim {
class Board;
}

namespace sim::gdb {

class Server : public Debugger {
public:
    explicit Server(Board& board);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free one); false with a message for the user.
    bool listen(int port, std::string* err);
    int port() const { return port_; }
    // --gdb-wait: the CPU is held until a debugger connects and resumes it.
    void hold() { stub_.hold(); }
    bool attached() const { return client_ >= 0; }
    // Called when the debugger kills the run.
    void on_kill(std::function<void()> f) { stub_.on_kill = std::move(f); }
    // The run is over: a debugger waiting for the CPU to stop is told it exited.
    void run_ended(int status);

    // Debugger
    void add_pollfds(std::vector<pollfd>& fds) const override;
    void service(bool woken) override;
    bool holding() const override { return stub_.holding(); }
    bool board_stopped(StopReason why) override;

private:
    void send(std::string_view bytes);
    void drop(const char* why);

    Stub stub_;
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
    OutBuffer out_;
    static constexpr int64_t kPollNs = 5 * 1000000;
    int64_t last_poll_ = 0;
};

}  // namespace sim::gdb
