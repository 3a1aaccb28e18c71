// --profile FILE as an observer of the run: the image's symbols are read once it is loaded,
// the core's blocks and exceptions are followed from power-on, and the profile (prof/report.h)
// is written when the run ends, whatever the outcome. Without --profile nothing of it runs.
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_profile_observer(const std::string& path);

}  // namespace sim
