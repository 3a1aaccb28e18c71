// boardsim_speed [--break|--hbreak|--watch ADDR]... IMAGE.elf [TIME]: runs an image on the
// board as fast as the host allows (no pacing, UART0 output discarded) for TIME of virtual
// time (default 1 s; 5, 0.5, 2s or 250ms, as boardsim's --until) and prints how many
// instructions ran and how many per second of host time. --break, --hbreak and --watch (hex
// addresses) set a debugger's software breakpoints (on ARM instructions), hardware
// breakpoints and 4-byte write watchpoints, to measure what they cost; the run resumes at
// once from each stop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "cpu/cpu.h"
#include "run/script.h"

int main(int argc, char** argv) {
    const char usage[] = "usage: boardsim_speed [--break|--hbreak|--watch ADDR]... IMAGE.elf [TIME]\n";
    std::vector<uint32_t> breaks, hbreaks, watches;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if ((a == "--break" || a == "--hbreak" || a == "--watch") && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = std::strtoul(argv[++i], &end, 16);
            if (!*argv[i] || *end || v > 0xFFFFFFFFul) {
                std::fprintf(stderr, "boardsim_speed: %s needs a hex address, not '%s'\n", argv[i - 1], argv[i]);
                return 2;
            }
            (a == "--break" ? breaks : a == "--hbreak" ? hbreaks : watches).push_back(static_cast<uint32_t>(v));
            continue;
        }
        args.emplace_back(a);
    }
    if (args.empty() || args.size() > 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    sim::ns_t until = sim::NS_PER_S;
    if (args.size() == 2 && (!sim::parse_time(args[1], &until) || until == 0)) {
        std::fprintf(stderr, "boardsim_speed: TIME must be a positive time (5, 0.5, 2s or 250ms), not '%s'\n",
                     args[1].c_str());
        return 2;
    }
    sim::Board board;
    std::string err;
    if (!board.load_elf(args[0], &err)) {
        std::fprintf(stderr, "boardsim_speed: %s: %s\n", args[0].c_str(), err.c_str());
        return 2;
    }
    board.power_on();
    for (uint32_t a : breaks)
        if (!board.cpu().add_sw_breakpoint(a, 4)) {
            std::fprintf(stderr, "boardsim_speed: no software breakpoint can go at 0x%08x\n", a);
            return 2;
        }
    for (uint32_t a : hbreaks) board.cpu().add_breakpoint(a);
    for (uint32_t a : watches)
        if (!board.cpu().add_watchpoint(a, 4, sim::Cpu::Watch::Write)) {
            std::fprintf(stderr, "boardsim_speed: 0x%08x cannot be watched (not SDRAM)\n", a);
            return 2;
        }
    auto t0 = std::chrono::steady_clock::now();
    uint64_t stops = 0;
    sim::StopReason why;
    while ((why = board.run_until(until)) == sim::StopReason::Debug) {
        stops++;
        board.cpu().resume_from_debug();
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.3f s virtual, %llu instructions in %.3f s: %.1f M instructions/s%s", args[0].c_str(),
                static_cast<double>(board.now()) / 1e9, static_cast<unsigned long long>(board.instructions()), wall,
                static_cast<double>(board.instructions()) / wall / 1e6,
                why == sim::StopReason::TimeReached ? "" : " (halted)");
    if (!breaks.empty() || !hbreaks.empty() || !watches.empty()) std::printf(", %llu debug stops", static_cast<unsigned long long>(stops));
    std::printf("\n");
    return 0;
}
