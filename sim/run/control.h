// Driving a running board from other threads (the front panel's server): commands are
// queued here and run by the board's run loop at the next slice boundary, on its own
// thread, so they can touch the board and its models freely. UART0's output is fanned out
// to every subscriber from the run loop's thread as the bytes leave the transmitter.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace sim {

class CommandQueue {
public:
    using Command = std::function<void()>;
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread: queue a command and wake the run loop if it is sleeping.
    void post(Command c);
    // Run-loop thread: run every queued command, in the order they were posted.
    void drain();
    // A descriptor that becomes readable when a command is posted (the run loop polls it).
    int wake_fd() const { return pipe_[0]; }
    // Any thread, also from a signal handler: only wakes the run loop.
    void wake();

private:
    std::mutex mu_;
    std::vector<Command> q_;
    int pipe_[2] = {-1, -1};
};

// Who typed bytes into UART0's receiver.
enum class InputSource { Script, Panel, Terminal };

// Bytes typed into UART0, to every subscriber, on the run loop's thread as they go on the
// line (the front panel's console shows them as a terminal's local echo would).
class TypedFanout {
public:
    using Sink = std::function<void(std::string_view bytes, InputSource from)>;
    using Id = uint64_t;
    Id subscribe(Sink s);
    void unsubscribe(Id id);
    void deliver(std::string_view bytes, InputSource from);

private:
    std::mutex mu_;
    std::vector<std::pair<Id, Sink>> sinks_;
    Id next_ = 1;
};

class OutputFanout {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    using Id = uint64_t;
    // Any thread. The sink is called on the run loop's thread, and must not subscribe or
    // unsubscribe from inside the call.
    Id subscribe(Sink s);
    void unsubscribe(Id id);
    // Run-loop thread: hand bytes to every sink.
    void deliver(std::string_view bytes);

private:
    std::mutex mu_;
    std::vector<std::pair<Id, Sink>> sinks_;
    Id next_ = 1;
};

enum class StopReason;

// A debugger attached to a run (the GDB stub). The run loop serves it at every slice
// boundary; while it holds the CPU the loop runs nothing, so virtual time stands still, but
// it keeps serving the commands, the host end of UART0 and the debugger.
class Debugger {
public:
    virtual ~Debugger() = default;
    // The descriptors the run loop waits on while it waits for anything.
    virtual void add_pollfds(std::vector<pollfd>& fds) const = 0;
    // Does what is ready (connections, packets) without blocking. `woken`: the run loop's
    // wait was ended by a descriptor, so something may be there; otherwise the debugger may
    // look only now and then.
    virtual void service(bool woken) = 0;
    virtual bool holding() const = 0;
    // The board's run stopped for the debugger (StopReason::Debug) or halted: true when
    // the debugger takes the stop, and then holds the CPU.
    virtual bool board_stopped(StopReason why) = 0;
};

}  // namespace sim
