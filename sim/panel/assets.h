// The page's static files, embedded into boardsim at build time (generated from
// sim/panel/static/ by embed.cmake), so out/boardsim serves the panel on its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim::panel {

struct Asset {
    std::string_view path;  // "/index.html", "/panel.js", ...
    std::string_view mime;
    std::string_view body;
};

// The asset served at `path`, or nullptr.
const Asset* find_asset(std::string_view path);

}  // namespace sim::panel
