#include "panel/checks.h"

#include <cctype>

namespace sim::panel {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_port(std::string_view s) {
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
    if (colon != std::string_view::npos) {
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
    return is_loopback_host(o) && iequals(o, host);
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(char(b));
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // U+0080..U+00FF are exactly the two-byte sequences led by C2 and C3.
            out.push_back(char(((b & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace sim::panel
