// --stats FILE as an observer of the run: when the run ends, the instructions the core ran,
// the virtual time it reached and the instructions fast-forward passed over, as one JSON
// object. The first two are the same with and without --no-fast-forward.
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_stats_observer(const std::string& path);

}  // namespace sim
