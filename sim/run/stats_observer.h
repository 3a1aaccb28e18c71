// --stats FILE as an observer of the run: when the run ends, the instructions the core ran,
// the virtual time it reached, the core's cycles, the instructions fast-forward passed over
// and the timing that ran (arm7, or fixed with its CPI), as one JSON object. All but the
// passed-over count are the same with and without --no-fast-forward.
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_stats_observer(const std::string& path);

}  // namespace sim
