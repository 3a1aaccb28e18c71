// The meter's states the benchmarks run: a scenario in two parts, split at the line
// `# measure`. The steps before it bring the board to the state and are not measured; the
// steps after it are. A line `# setup FILE` stands for the lines of FILE (relative to the
// state's file), `# image NAME` runs IMAGES/NAME.elf instead of the meter, and `# block N`
// says the measured part lasts N minutes of virtual time and may be repeated to fill a
// longer run (without it, the part is run once).
#pragma once

#include <memory>
#include <string>

#include "board/board.h"
#include "cpu/cpu.h"
#include "run/script.h"
#include "run/session.h"

namespace bench {

struct State {
    std::string name;   // the file's name without its directory and extension
    std::string image;
    sim::Script setup, measure;
    unsigned block_minutes = 0;  // 0: run once
};

// False with a message when the file, a setup it names or its steps cannot be read.
bool load_state(const std::string& path, const std::string& meter, const std::string& images, State* st,
                std::string* err);

// The board a state runs on: its image loaded, a session that is not paced and keeps the
// output. Observers attach between open_state and run_setup, before the power-on.
struct StateBoard {
    sim::Board board;
    std::unique_ptr<sim::Session> session;
};

// Loads the state's image with the given timing (false with a message).
bool open_state(const State& st, sim::TimingModel timing, StateBoard* sb, std::string* err);

// Powers the board on and runs the state's setup (false with a message when it fails).
bool run_setup(const State& st, StateBoard& sb, std::string* err);

}  // namespace bench
