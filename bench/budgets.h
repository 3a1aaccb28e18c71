// The CPU budgets of the meter's firmware, held against profiles of its states (the table
// is bench/budgets.txt, one budget a line):
//
//   enforced|pending  STATES  FIGURE...  LIMIT
//
// STATES is `all` or a comma-separated list of state names (startup, idle, busy, free). FIGURE:
//   call FN instructions|cycles     the costliest single call of function FN (inclusive)
//   run TASK instructions|cycles    the costliest run of TASK
//   run TASK share                  the costliest run's cycles over the cycles of its period
//                                   (period_ticks ticks of 10 ms, the kernel's 100 Hz)
//   awake                           the CPU's awake fraction
//   print TASK                      over the runs of TASK that gave UART0 bytes, the worst
//                                   time spent beyond the time those bytes take on the
//                                   console line at 115200 8N1 (10 bits a byte), as a
//                                   fraction of that line time
// A FIGURE may end in `under fixed|arm7`: the budget holds for profiles taken under that
// timing only (a limit in cycles that only the cycle model gives meaning to); under the
// other timing it is not checked (neither met, nor broken, nor unmeasured).
// A figure at or under its limit is met. An enforced budget fails the check when a state
// measures it over its limit, or when no state measures it at all (a renamed function
// must not pass unseen); a pending one is reported only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "prof/report.h"

namespace bench {

struct Budget {
    bool enforced = false;
    std::vector<std::string> states;  // empty: all
    std::string kind;                 // call, run, awake, print
    std::string subject;              // FN or TASK
    std::string unit;                 // instructions, cycles, share (or empty)
    std::string timing;               // fixed or arm7: checked under that timing only; empty: any
    double limit = 0;
    int line = 0;
    std::string text;  // FIGURE as written, for the tables

    bool applies_to(const std::string& state) const;
    // Whether a profile taken under `timing` (a profile's `timing`) is checked against it.
    bool applies_under(const std::string& timing) const;
};

// False with "FILE:LINE: why" at the first bad line.
bool parse_budgets(const std::string& text, const std::string& file, std::vector<Budget>* out, std::string* err);

// The budget's figure in a state's profile; nothing when the state does not measure it (the
// function was not called, the task did not run or printed nothing).
std::optional<double> measure(const Budget& b, const sim::prof::Report& r);

}  // namespace bench
