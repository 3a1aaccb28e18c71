// The front panel's request checks, kept apart from the server so they
// can be tested on their own.
//
// The panel listens on 127.0.0.1 only, but a page from any web site open in the user's browser
// can still send requests to it (and, by pointing its own name at 127.0.0.1, read the answers:
// DNS rebinding). Two checks stop that: every request must name a loopback host in its Host
// header, and a request that changes something must not come from a foreign Origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim::panel {

// True for "localhost", "127.0.0.1" and "[::1]" (any letter case), alone or followed by
// ":PORT" with a decimal port. Anything else, an empty value included, is refused.
bool is_loopback_host(std::string_view host);

// The Origin header of a state-changing request: absent (a program, not a page), or the
// panel's own page: "http://" + the request's Host (already known to be loopback). Any other
// origin, another local port or "null" included, is refused.
bool is_allowed_origin(const std::optional<std::string>& origin, std::string_view host);

}  // namespace sim::panel
