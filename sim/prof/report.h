// A profile as boardsim writes it (--profile FILE) and the bench and the budget check read
// it back: JSON, one object.
//
//   format, version          "boardsim-profile", 1
//   image                    the ELF profiled
//   timing, cpi, mclk_hz     how cycles were counted (fixed: instructions x cpi) and the
//                            core's clock at the end of the run
//   fast_forward             whether loops were passed over (the figures are the same)
//   virtual_ns, awake_ns     the virtual time profiled, and of it the time the core spent
//                            executing (not idle, not stuck)
//   awake_fraction           awake_ns / virtual_ns (at a steady MCLK, awake cycles over all)
//   instructions, cycles     everything the core executed
//   functions[]              per function of the symbol table that ran, costliest first:
//                            name (demangled, no parameters), symbol, address, size, calls,
//                            exclusive / inclusive / max_call {instructions, cycles}
//                            (max_call: the costliest single call, inclusive); code outside
//                            the symbols is "[monitor]" (the boot ROM) or "[unknown]"
//   tasks[]                  per task the dispatcher ran: name, symbol, period_ticks, runs,
//                            activations (marked due by the tick handler), dropped (marked
//                            while the previous activation had not completed), instructions
//                            and cycles per run {min, median, max, total}, uart {runs that
//                            gave UART0 bytes, bytes, worst: the run of most cycles per byte
//                            {cycles, bytes}}
//   interrupts[]             per exception source ("IRQ TIMER0", "FIQ ...", "SWI", "UND",
//                            "ABT"): runs (handlers that returned), total / min / max
//                            {instructions, cycles}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prof/profile.h"

namespace sim::prof {

struct Spread {
    uint64_t min = 0, median = 0, max = 0, total = 0;
};

struct FunctionReport {
    std::string name, symbol;
    uint32_t address = 0, size = 0;
    uint64_t calls = 0;
    Cost exclusive, inclusive, max_call;
};

struct TaskReport {
    std::string name, symbol;
    uint32_t period_ticks = 0;
    uint64_t runs = 0, activations = 0, dropped = 0;
    Spread instructions, cycles;
    uint64_t uart_runs = 0, uart_bytes = 0;
    uint64_t worst_cycles = 0, worst_bytes = 0;  // the run of most cycles per UART0 byte
};

struct SourceReport {
    std::string source;
    uint64_t runs = 0;
    Cost total, min, max;
};

struct Report {
    std::string image;
    std::string timing = "fixed";
    uint64_t cpi = 0, mclk_hz = 0;
    bool fast_forward = true;
    uint64_t virtual_ns = 0, awake_ns = 0;
    double awake_fraction = 0;
    Cost total;
    std::vector<FunctionReport> functions;
    std::vector<TaskReport> tasks;
    std::vector<SourceReport> interrupts;

    const FunctionReport* function(const std::string& name) const;
    const TaskReport* task(const std::string& name) const;
    const SourceReport* source(const std::string& name) const;
};

// The report of a profiler's figures up to now.
Report make_report(const Profiler& p);

std::string to_json(const Report& r);
// False with a message when text is not a profile of this version.
bool from_json(const std::string& text, Report* r, std::string* err);

}  // namespace sim::prof
