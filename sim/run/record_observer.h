// --record FILE as an observer of the run: every input the board is given from power-on
// (the front panel, the terminal, a script) is written, when the run ends, as a scenario
// script that replays to the same console output and screens (record.h).
#pragma once

#include <memory>
#include <string>

#include "run/run.h"

namespace sim {

std::unique_ptr<RunObserver> make_record_observer(const std::string& path);

}  // namespace sim
