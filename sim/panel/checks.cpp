/*
 * Host and Origin checks as pure text comparisons: the origin check strips the scheme, then reuses
 * the host check, which splits off the port and validates it.
 */
#include "panel/checks.h"

#include <cctype>

namespace sim::panel {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_port(std::string_view s) {
    // Five digits at most keep v at or below 99999, so it cannot overflow before the range test.
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    return v <= 65535;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    std::string_view name = host;
    // "[::1]" carries colons of its own: the port, if any, follows the closing bracket.
    size_t colon = name.starts_with('[') ? name.find(':', name.find(']')) : name.find(':');
    // For "[::1]:80" the search starts at the bracket, finds index 5 and leaves "[::1]".
    if (colon != std::string_view::npos) {
        // A colon with nothing after it is refused too, since is_port rejects empty text.
        if (!is_port(name.substr(colon + 1))) return false;
        name = name.substr(0, colon);
    }
    return iequals(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

bool is_allowed_origin(const std::optional<std::string>& origin, std::string_view host) {
    if (!origin) return true;
    std::string_view o = *origin;
    constexpr std::string_view scheme = "http://";
    if (o.size() <= scheme.size() || !iequals(o.substr(0, scheme.size()), scheme)) return false;
    o.remove_prefix(scheme.size());
    // Ports are compared as text, so "localhost" and "localhost:80" do not match.
    return is_loopback_host(o) && iequals(o, host);
}

}  // namespace sim::panel
