// --coverage FILE as an observer of the run: the image's line table is read once the image
// is loaded, the core's blocks are counted from power-on, and the lcov tracefile is written
// when the run ends, whatever the outcome (a failed or halted run shows how far it got).
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_coverage_observer(const std::string& tracefile);

}  // namespace sim
