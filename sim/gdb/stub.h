// The GDB remote stub's commands, against the board: registers, memory, run control,
// breakpoints and watchpoints, `monitor` commands. Bytes come in through receive() and go
// out through the Send callback, so the stub runs without a socket (the server in
// server.h gives it one).
//
// Run control is all-stop with one thread. While the stub holds the CPU the run loop runs
// nothing, so virtual time stands still; continue and step release it, and the next stop
// of the board (a breakpoint, a watchpoint, a finished step, a halt in a fatal handler)
// is reported and holds it again. A step runs one instruction without taking an
// interrupt first (the interrupt is taken when the CPU runs on), so stepping stays in
// the code being stepped, as with most debug stubs.
//
// Registers for GDB (target description below): r0-r12, sp, lr, pc of the current mode
// (its banked r13/r14), cpsr as register 25 and the current mode's spsr as 26 (0 in user
// and system mode, which have none).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdb/packet.h"

namespace sim {
class Board;
enum class StopReason;
}  // namespace sim

namespace sim::gdb {

class Stub {
public:
    using Send = std::function<void(std::string_view bytes)>;
    Stub(Board& board, Send send);

    // A debugger connected: the CPU is held where it is.
    void attach();
    // The debugger is gone (detached, killed or disconnected): its breakpoints and
    // watchpoints are removed and the board runs on.
    void detach();
    bool attached() const { return attached_; }
    // Holds the CPU before any debugger connects (--gdb-wait).
    void hold() { holding_ = true; }
    bool holding() const { return holding_; }

    // Bytes from the debugger.
    void receive(std::string_view bytes);
    // The board's run stopped for the debugger (StopReason::Debug) or halted. True when the
    // stop is reported to an attached debugger, which then holds the CPU.
    bool board_stopped(StopReason why);
    // The run is over with this exit status: a debugger waiting for a stop is told the
    // program exited.
    void run_ended(int status);

    // The debugger asked to end the run (k), or detached (D): the connection is to be
    // closed once the reply has gone.
    bool wants_close() const { return close_; }
    bool killed() const { return killed_; }
    std::function<void()> on_kill;

    static const char* target_xml();

private:
    void on_packet(const std::string& p);
    // The reply to a packet; none for those that resume the CPU or end the session.
    std::optional<std::string> handle(const std::string& p);
    void reply(std::string_view payload);
    void resume(bool step);
    void kill();
    std::optional<std::string> resume_or_v(const std::string& p);
    void stop_with(const std::string& reply);
    std::string expedited();  // pc and cpsr for a stop reply
    int halt_signal();

    std::string query(const std::string& p);
    std::string monitor(const std::string& cmd);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    bool read_register(unsigned n, uint32_t* v);
    bool write_register(unsigned n, uint32_t v);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string breakpoint(const std::string& p, bool insert);

    Board& board_;
    Send send_;
    PacketReader reader_;
    std::vector<PacketReader::Event> events_;
    std::deque<std::string> pending_;  // packets that arrived while the CPU ran
    std::string last_sent_;            // resent on '-'
    std::string last_stop_ = "S05";    // the answer to '?'
    bool attached_ = false;
    bool holding_ = false;
    bool running_ = false;  // resumed by the debugger: a stop reply is owed
    bool no_ack_ = false;
    bool gdb_swbreak_ = false;  // the debugger takes swbreak/hwbreak in stop replies
    bool close_ = false;
    bool killed_ = false;
};

}  // namespace sim::gdb
