/*
 * Turns a list of timed inputs into the text of a scenario script. recorded_script() writes a
 * commented header and appends the steps from render_steps(), which walks the events once and
 * keeps a cursor of the virtual time the steps so far will have used. A gap between the cursor and
 * the next event becomes a sleep, so the events need to come in time order.
 */
#include "run/record.h"

#include <cstdio>
#include <ctime>

#include "run/script.h"

namespace sim {

// Takes the coarsest unit that divides t exactly: 1500000000 ns becomes 1500ms, 1500000 ns becomes
// 0.0015s, and 0 becomes 0s.
std::string script_time(ns_t t) {
    char buf[48];
    auto u = [](ns_t v) { return static_cast<unsigned long long>(v); };
    if (t % NS_PER_S == 0)
        std::snprintf(buf, sizeof buf, "%llus", u(t / NS_PER_S));
    else if (t % NS_PER_MS == 0)
        std::snprintf(buf, sizeof buf, "%llums", u(t / NS_PER_MS));
    else {
        std::snprintf(buf, sizeof buf, "%llu.%09llu", u(t / NS_PER_S), u(t % NS_PER_S));
        // The fraction is not zero here, so stripping zeros stops before the dot.
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        return s + "s";
    }
    return buf;
}

namespace {

using Kind = InputEvent::Kind;

// The event that ends the press at events[i]: its release, if nothing else comes first.
bool released_next(const std::vector<InputEvent>& ev, size_t i) {
    if (i + 1 >= ev.size()) return false;
    const InputEvent& p = ev[i];
    const InputEvent& n = ev[i + 1];
    if (p.kind == Kind::Press) return n.kind == Kind::Release;
    // Another key's release does not end this press; the two are then written as keydown and
    // keyup.
    return n.kind == Kind::KeyUp && n.key == p.key;
}

char key_name(int k) { return "0123456789ABCDEF"[k & 15]; }

}  // namespace

std::string render_steps(const std::vector<InputEvent>& ev, ns_t end, size_t mark, ns_t mark_time) {
    std::string out;
    ns_t cursor = 0;  // where the steps so far have brought virtual time
    auto sleep_to = [&](ns_t t) {
        if (t > cursor) out += "sleep " + script_time(t - cursor) + "\n";
        cursor = std::max(cursor, t);
    };
    for (size_t i = 0; i < ev.size(); ++i) {
        if (i == mark) {
            sleep_to(mark_time);
            out += "# ---- the recording starts here ----\n";
        }
        const InputEvent& e = ev[i];
        sleep_to(e.time);
        switch (e.kind) {
        case Kind::Press:
        case Kind::KeyDown:
            // A mark between press and release keeps them apart, because folding them would skip
            // the index at which the mark line is written.
            if (released_next(ev, i) && !(i + 1 == mark)) {
                ns_t hold = ev[i + 1].time - e.time;
                if (e.kind == Kind::Press)
                    out += "touch " + std::to_string(e.x) + " " + std::to_string(e.y) + " hold " + script_time(hold) + "\n";
                else
                    out += std::string("key ") + key_name(e.key) + " hold " + script_time(hold) + "\n";
                // The hold itself uses virtual time on replay. For a press at 1s, its release at
                // 1.1s and an input at 2s, the steps are sleep 1s, touch with hold 100ms, sleep
                // 900ms.
                cursor = ev[i + 1].time;
                ++i;
            } else if (e.kind == Kind::Press) {
                out += "press " + std::to_string(e.x) + " " + std::to_string(e.y) + "\n";
            } else {
                out += std::string("keydown ") + key_name(e.key) + "\n";
            }
            break;
        case Kind::Release: out += "release\n"; break;
        case Kind::KeyUp: out += std::string("keyup ") + key_name(e.key) + "\n"; break;
        case Kind::Type: {
            std::string bytes = e.bytes;
            // Stops before the mark too, so bytes typed after it get their own step.
            while (i + 1 < ev.size() && i + 1 != mark && ev[i + 1].kind == Kind::Type && ev[i + 1].time == e.time)
                bytes += ev[++i].bytes;
            out += "type \"" + quote_bytes(bytes) + "\"\n";
            break;
        }
        case Kind::Reset: out += "reset\n"; break;
        }
    }
    // The loop never reaches this index. The default SIZE_MAX matches neither test, so no mark is
    // written.
    if (mark == ev.size()) {
        sleep_to(mark_time);
        out += "# ---- the recording starts here ----\n";
    }
    sleep_to(end);
    return out;
}

std::string recorded_script(const std::vector<InputEvent>& events, ns_t end, const std::string& image, size_t mark,
                            ns_t mark_time) {
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out;
    out += "# Recorded by boardsim on " + std::string(when) + " from " + image + ".\n";
    out += "# Everything the board was given from power-on, with the virtual time between the steps:\n";
    out += "# replayed (boardsim --script THIS-FILE IMAGE) it gives the same console output and screens.\n";
    // Counts events, not steps: a touch and its release are two inputs.
    out += "# " + std::to_string(events.size()) + " inputs, " + script_time(end) + " of virtual time.\n";
    out += render_steps(events, end, mark, mark_time);
    return out;
}

}  // namespace sim
