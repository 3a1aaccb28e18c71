// The front panel as an observer of a boardsim run (--panel): it starts serving when the
// run starts, drives the board through the session's command queue, shows the end of the
// run, and keeps showing a halted board until the user ends boardsim.
#pragma once

#include <memory>

#include "run/run.h"

namespace sim::panel {

std::unique_ptr<RunObserver> make_run_panel(int port);

}  // namespace sim::panel
