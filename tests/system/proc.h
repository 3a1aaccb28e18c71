// A child process with pipes on stdin, stdout and stderr, for the tests that run boardsim
// as users do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A child process with pipes on stdin, stdout and stderr.
class Proc {
public:
    explicit Proc(const std::vector<std::string>& argv) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Proc() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }
    void write_in(const std::string& s) {
        if (in_ >= 0 && ::write(in_, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE();
    }
    void close_in() {
        close(in_);
        in_ = -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    // Reads what is there for up to `ms`; stops early once `until_err` appears in stderr
    // or `until_out` in stdout (when given), or the process has ended.
    void pump(int ms, const std::string& until_err = "", const std::string& until_out = "") {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            poll(p, 2, 5);
            bool got = drain(out_, out) | drain(err_, err);
            if (!until_err.empty() && err.find(until_err) != std::string::npos) return;
            if (!until_out.empty() && out.find(until_out) != std::string::npos) return;
            if (!got && exited()) return;
        }
    }
    // Waits for the exit (killing it after `ms`) and returns the status.
    int wait(int ms = 60000) {
        pump(ms);
        if (!exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw_, 0);
            ADD_FAILURE() << "boardsim did not end within " << ms << " ms; stderr: " << err;
            status_ = 255;
        }
        drain(out_, out);
        drain(err_, err);
        return status_;
    }
    std::string out, err;
    // The most memory the process held, once it has ended (kB).
    long max_rss_kb() const { return usage_.ru_maxrss; }
    pid_t pid() const { return pid_; }
    int in_fd() const { return in_; }
    // Resident memory now (kB), while it runs.
    long rss_kb() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

private:
    static bool drain(int fd, std::string& into) {
        char buf[4096];
        bool any = false;
        for (;;) {
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) return any;
            into.append(buf, static_cast<size_t>(r));
            any = true;
        }
    }
    bool exited() {
        if (status_ >= 0) return true;
        if (wait4(pid_, &raw_, WNOHANG, &usage_) == pid_) {
            status_ = WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 128 + WTERMSIG(raw_);
            return true;
        }
        return false;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int raw_ = 0, status_ = -1;
    rusage usage_{};
};

