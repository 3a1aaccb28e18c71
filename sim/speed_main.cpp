// boardsim_speed IMAGE.elf [SECONDS]: runs an image on the board as fast as the host allows
// (no pacing, UART0 output discarded) for SECONDS of virtual time (default 1) and prints how
// many instructions ran and how many per second of host time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: boardsim_speed IMAGE.elf [SECONDS]\n");
        return 2;
    }
    double seconds = argc == 3 ? std::strtod(argv[2], nullptr) : 1.0;
    if (!(seconds > 0 && seconds < 1e6)) {
        std::fprintf(stderr, "boardsim_speed: SECONDS must be a positive number\n");
        return 2;
    }
    sim::Board board;
    std::string err;
    if (!board.load_elf(argv[1], &err)) {
        std::fprintf(stderr, "boardsim_speed: %s\n", err.c_str());
        return 2;
    }
    board.power_on();
    auto t0 = std::chrono::steady_clock::now();
    sim::StopReason why = board.run_until(static_cast<sim::ns_t>(seconds * 1e9));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.3f s virtual, %llu instructions in %.3f s: %.1f M instructions/s%s\n", argv[1],
                static_cast<double>(board.now()) / 1e9, static_cast<unsigned long long>(board.instructions()), wall,
                static_cast<double>(board.instructions()) / wall / 1e6,
                why == sim::StopReason::TimeReached ? "" : " (halted)");
    return 0;
}
