/*
 * Passes work and bytes between the run loop and other threads. post adds a command to a locked
 * queue and writes a byte to the pipe that the loop polls; drain empties both and runs the
 * commands. The fanouts list their sinks by id and call them with the mutex held.
 */
#include "run/control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

CommandQueue::CommandQueue() {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
}

CommandQueue::~CommandQueue() {
    if (pipe_[0] >= 0) close(pipe_[0]);
    if (pipe_[1] >= 0) close(pipe_[1]);
}

void CommandQueue::post(Command c) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        q_.push_back(std::move(c));
    }
    wake();
}

void CommandQueue::wake() {
    if (pipe_[1] < 0) return;
    const char b = 1;
    // A full pipe already means "wake up"; nothing else to do.
    ssize_t r = write(pipe_[1], &b, 1);
    (void)r;
}

void CommandQueue::drain() {
    // Emptied before the queue is taken: a command posted in between then costs at most a needless
    // wake-up, whereas the other order could swallow the wake-up of a command still queued.
    if (pipe_[0] >= 0) {
        char buf[64];
        while (read(pipe_[0], buf, sizeof buf) > 0) {
        }
    }
    std::vector<Command> run;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Swapped out so the commands run unlocked and may post; what they post waits for the next
        // drain.
        run.swap(q_);
    }
    for (auto& c : run) c();
}

OutputFanout::Id OutputFanout::subscribe(Sink s) {
    std::lock_guard<std::mutex> lock(mu_);
    Id id = next_++;
    sinks_.emplace_back(id, std::move(s));
    return id;
}

// Waits for a deliver in progress, so once this returns the sink is not called again.
void OutputFanout::unsubscribe(Id id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(sinks_, [id](const auto& p) { return p.first == id; });
}

void OutputFanout::deliver(std::string_view bytes) {
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, sink] : sinks_) sink(bytes);
}

TypedFanout::Id TypedFanout::subscribe(Sink s) {
    std::lock_guard<std::mutex> lock(mu_);
    Id id = next_++;
    sinks_.emplace_back(id, std::move(s));
    return id;
}

void TypedFanout::unsubscribe(Id id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(sinks_, [id](const auto& p) { return p.first == id; });
}

void TypedFanout::deliver(std::string_view bytes, InputSource from) {
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, sink] : sinks_) sink(bytes, from);
}

}  // namespace sim
