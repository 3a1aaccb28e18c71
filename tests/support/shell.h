// Running a shell command and reading a file whole, for the tests that run the tools as
// users do. Header-only, so that tests which do not link test_support (the bench tests, the
// system tests of boardsim) include it too.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Runs a shell command; its exit status (128 + the signal when one ended it, -1 when it
// could not be started), and stdout and stderr together in *out.
inline int run_command(const std::string& cmd, std::string* out) {
    out->clear();
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
