// boardsim_speed IMAGE.elf [TIME]: runs an image on the board as fast as the host allows
// (no pacing, UART0 output discarded) for TIME of virtual time (default 1 s; 5, 0.5, 2s or
// 250ms, as boardsim's --until) and prints how many instructions ran and how many per
// second of host time.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "board/board.h"
#include "run/script.h"

int main(int argc, char** argv) {
    const char usage[] = "usage: boardsim_speed IMAGE.elf [TIME]\n";
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    sim::ns_t until = sim::NS_PER_S;
    if (argc == 3 && (!sim::parse_time(argv[2], &until) || until == 0)) {
        std::fprintf(stderr, "boardsim_speed: TIME must be a positive time (5, 0.5, 2s or 250ms), not '%s'\n", argv[2]);
        return 2;
    }
    sim::Board board;
    std::string err;
    if (!board.load_elf(argv[1], &err)) {
        std::fprintf(stderr, "boardsim_speed: %s: %s\n", argv[1], err.c_str());
        return 2;
    }
    board.power_on();
    auto t0 = std::chrono::steady_clock::now();
    sim::StopReason why = board.run_until(until);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.3f s virtual, %llu instructions in %.3f s: %.1f M instructions/s%s\n", argv[1],
                static_cast<double>(board.now()) / 1e9, static_cast<unsigned long long>(board.instructions()), wall,
                static_cast<double>(board.instructions()) / wall / 1e6,
                why == sim::StopReason::TimeReached ? "" : " (halted)");
    return 0;
}
