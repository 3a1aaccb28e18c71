// The GDB stub as an observer of a boardsim run (--gdb[=PORT], --gdb-wait): it listens once
// the image is loaded (a port in use ends the run with status 2 before the board runs), is
// served by the session's run loop, and tells an attached debugger when the run ends.
#pragma once

#include <memory>

#include "run/run.h"

namespace sim::gdb {

constexpr int kDefaultPort = 1234;

std::unique_ptr<RunObserver> make_gdb_observer(int port, bool wait);

}  // namespace sim::gdb
