/*
 * Carries bytes between one TCP client and the stub, and tells the run loop which descriptors to
 * wait for. Input is read in service() and passed to the stub, whose replies come back through
 * send() into out_ and go out as far as the socket takes them; later calls flush the rest. Any
 * failure ends in drop(), which may therefore happen inside a call to the stub, and client_ is -1
 * from then on.
 */
#include "gdb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace sim::gdb {

namespace {

void say(const std::string& msg) { std::fprintf(stderr, "boardsim: %s\n", msg.c_str()); }

int64_t wall_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string peer(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

Server::Server(Board& board) : stub_(board, [this](std::string_view b) { send(b); }) {}

Server::~Server() {
    if (client_ >= 0) close(client_);
    if (listen_ >= 0) close(listen_);
}

bool Server::listen(int port, std::string* err) {
    listen_ = listen_loopback(port, &port_, err);
    return listen_ >= 0;
}

void Server::add_pollfds(std::vector<pollfd>& fds) const {
    if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
    // POLLOUT is asked for only with output waiting; a socket with room would otherwise end every
    // wait at once.
    if (client_ >= 0) fds.push_back({client_, static_cast<short>(POLLIN | (out_.size() ? POLLOUT : 0)), 0});
}

// Called back by the stub, also in the middle of stub_.receive(). Without a client the bytes are
// discarded.
void Server::send(std::string_view bytes) {
    if (client_ < 0) return;
    out_.append(bytes);
    if (!out_.flush_to(client_)) drop("the debugger's connection failed");
}

void Server::drop(const char* why) {
    if (client_ < 0) return;
    close(client_);
    client_ = -1;
    // Read before detach() clears it. After a D or k packet the stub is already detached, and no
    // message is printed here.
    bool was_attached = stub_.attached();
    stub_.detach();
    out_ = OutBuffer();
    if (was_attached) say(std::string(why) + "; the board runs on");
}

void Server::service(bool woken) {
    if (listen_ < 0) return;
    // While the CPU runs, the run loop comes here at every slice (1 ms of virtual time, far
    // less of the wall's with --fast): unless its wait was ended by a descriptor, the sockets
    // are looked at only every kPollNs of wall time, which is soon enough for a connection
    // or an interrupt and costs next to nothing.
    if (!woken && !stub_.holding()) {
        int64_t now = wall_ns();
        // The CPU running and no descriptor ready: at most one look at the sockets every 5 ms. A
        // held CPU skips this test, so the debugger's commands are not delayed.
        if (now - last_poll_ < kPollNs) return;
        last_poll_ = now;
    }
    for (;;) {
        int c = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        // The connection has to be accepted before it can be closed; left in the queue it would
        // keep the listening socket readable.
        if (client_ >= 0) {
            say("refused a debugger from " + peer(c) + ": another one is attached (only one at a time)");
            close(c);
            continue;
        }
        client_ = c;
        int one = 1;
        setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        stub_.attach();
        say("debugger attached from " + peer(c) + "; the CPU is stopped");
    }
    if (client_ < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t r = read(client_, buf, sizeof buf);
        if (r > 0) {
            stub_.receive(std::string_view(buf, static_cast<size_t>(r)));
            // A failed send during receive() has closed the descriptor, so it must not be read
            // again.
            if (client_ < 0) return;
            continue;
        }
        // Nothing more to read for now. A result of 0, the end of the stream, falls through to
        // drop().
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
        drop("the debugger closed the connection");
        return;
    }
    if (!out_.flush_to(client_)) {
        drop("the debugger's connection failed");
        return;
    }
    // Detached or killed: the reply has gone, the connection ends.
    if (stub_.wants_close() && out_.size() == 0) {
        close(client_);
        client_ = -1;
        out_ = OutBuffer();
        say(stub_.killed() ? "the debugger ended the run" : "the debugger detached; the board runs on");
    }
}

void Server::run_ended(int status) {
    stub_.run_ended(status);
    // A single attempt, with its result ignored, since the run is over.
    if (client_ >= 0) out_.flush_to(client_);
}

bool Server::board_stopped(StopReason why) {
    bool taken = stub_.board_stopped(why);
    if (client_ >= 0 && !out_.flush_to(client_)) drop("the debugger's connection failed");
    return taken;
}

}  // namespace sim::gdb
