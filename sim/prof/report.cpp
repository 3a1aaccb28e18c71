/*
 * Turns a profiler's counters into a Report, and carries a Report to JSON text and back.
 * make_report collects the functions, tasks and interrupts that have something to show; to_json
 * and from_json then mirror each other key by key, so a key renamed or added in one has to change
 * in the other. make_report leaves image, timing, mclk_hz, fast_forward and the virtual and awake
 * times at their defaults, so its caller has to set them before to_json for the file to hold real
 * values.
 */
#include "prof/report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace sim::prof {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "boardsim-profile";
// from_json takes this number and no other, so raising it makes it refuse the files written
// before.
constexpr int kVersion = 1;

json cost_json(const Cost& c) { return json{{"instructions", c.insns}, {"cycles", c.cycles}}; }
// at() throws on a missing key and get() on a wrong type; from_json's catch turns either into its
// message.
Cost cost_of(const json& j) { return Cost{j.at("instructions").get<uint64_t>(), j.at("cycles").get<uint64_t>()}; }

json spread_json(const Spread& s) {
    return json{{"min", s.min}, {"median", s.median}, {"max", s.max}, {"total", s.total}};
}
Spread spread_of(const json& j) {
    return Spread{j.at("min").get<uint64_t>(), j.at("median").get<uint64_t>(), j.at("max").get<uint64_t>(),
                  j.at("total").get<uint64_t>()};
}

// Of an even count, the lower middle value: a figure some run really had.
Spread spread(std::vector<uint64_t> v) {
    Spread s;
    // No runs give all zeros; front() and back() need an element, and size() - 1 would wrap round.
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    // Sorted figures 10, 20, 30, 40 give index (4 - 1) / 2 = 1, so 20; five figures give index 2,
    // the exact middle.
    s.median = v[(v.size() - 1) / 2];
    for (uint64_t x : v) s.total += x;
    return s;
}

// The first match wins. The result points into v, so it holds only until that vector is changed or
// destroyed.
template <class T>
const T* find_named(const std::vector<T>& v, const std::string& name, std::string T::*field) {
    for (const T& x : v)
        if (x.*field == name) return &x;
    return nullptr;
}

}  // namespace

// The readable name is tried over the whole list before any symbol. Overloads can share a name,
// and in a report from make_report the first found is the one with the most exclusive
// instructions; the symbol picks out a particular one.
const FunctionReport* Report::function(const std::string& name) const {
    if (const auto* f = find_named(functions, name, &FunctionReport::name)) return f;
    return find_named(functions, name, &FunctionReport::symbol);
}
const TaskReport* Report::task(const std::string& name) const { return find_named(tasks, name, &TaskReport::name); }
// Null can also mean a source that never completed a run, since make_report leaves those out.
const SourceReport* Report::source(const std::string& name) const {
    return find_named(interrupts, name, &SourceReport::source);
}

Report make_report(const Profiler& p) {
    Report r;
    r.cpi = p.cpi();
    r.total = p.total();
    // Indexed like p.functions(). Adding it to f.inclusive makes the report count calls that are
    // still open when it is taken.
    std::vector<Cost> open = p.open_inclusive();
    for (size_t i = 0; i < p.functions().size(); i++) {
        const FunctionStats& f = p.functions()[i];
        Cost inclusive = f.inclusive;
        inclusive += open[i];
        // Any one nonzero figure keeps the function: code can have executed without a counted
        // call, or have cost only through a call still open.
        if (f.calls == 0 && f.exclusive.insns == 0 && inclusive.insns == 0) continue;
        r.functions.push_back(FunctionReport{display_name(f.symbol), f.symbol, f.addr, f.size, f.calls, f.exclusive,
                                             inclusive, f.max_call});
    }
    // Stable, so functions of equal cost stay in the profiler's order.
    std::stable_sort(r.functions.begin(), r.functions.end(), [](const FunctionReport& a, const FunctionReport& b) {
        return a.exclusive.insns > b.exclusive.insns;
    });
    for (const auto& t : p.tasks()) {
        // t.fn is an index into the profiler's list, not into r.functions, which is filtered and
        // sorted by now.
        const FunctionStats& f = p.functions()[t.fn];
        TaskReport tr;
        tr.name = display_name(f.symbol);
        tr.symbol = f.symbol;
        tr.period_ticks = t.period_ticks;
        tr.runs = t.runs.size();
        tr.activations = t.activations;
        tr.dropped = t.dropped;
        std::vector<uint64_t> insns, cycles;
        for (const auto& run : t.runs) {
            insns.push_back(run.cost.insns);
            cycles.push_back(run.cost.cycles);
            // A run without UART bytes still counts in the two spreads, but it has no cycles per
            // byte and must not reach the comparison below.
            if (run.uart_bytes == 0) continue;
            tr.uart_runs++;
            tr.uart_bytes += run.uart_bytes;
            // Most cycles per byte: a * wb > wa * b, in integers.
            if (tr.worst_bytes == 0 ||
                static_cast<unsigned __int128>(run.cost.cycles) * tr.worst_bytes >
                    static_cast<unsigned __int128>(tr.worst_cycles) * run.uart_bytes) {
                // The first run with bytes gets here because worst_bytes is still 0. After that,
                // with 9000 cycles for 10 bytes held, a run of 5000 cycles for 5 bytes compares
                // 5000 * 10 = 50000 with 9000 * 5 = 45000 and takes over (1000 a byte against
                // 900). An equal rate keeps the earlier run, and the 128-bit products cannot
                // overflow.
                tr.worst_cycles = run.cost.cycles;
                tr.worst_bytes = run.uart_bytes;
            }
        }
        tr.instructions = spread(std::move(insns));
        tr.cycles = spread(std::move(cycles));
        r.tasks.push_back(std::move(tr));
    }
    for (const auto& s : p.sources()) {
        // Without a completed run there is no least or greatest cost to report.
        if (s.runs == 0) continue;
        r.interrupts.push_back(SourceReport{s.name, s.runs, s.total, s.min, s.max});
    }
    return r;
}

// json sorts an object's keys by name, so the order of the assignments does not show in the text;
// arrays keep the order of the report's vectors.
std::string to_json(const Report& r) {
    json j;
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["image"] = r.image;
    j["timing"] = r.timing;
    j["cpi"] = r.cpi;
    j["mclk_hz"] = r.mclk_hz;
    j["fast_forward"] = r.fast_forward;
    j["virtual_ns"] = r.virtual_ns;
    j["awake_ns"] = r.awake_ns;
    j["awake_fraction"] = r.awake_fraction;
    j["instructions"] = r.total.insns;
    j["cycles"] = r.total.cycles;
    // Made an array explicitly: a default json is null, and an empty list would be written as null
    // instead of [].
    json fs = json::array();
    for (const auto& f : r.functions)
        fs.push_back(json{{"name", f.name},
                          {"symbol", f.symbol},
                          {"address", f.address},
                          {"size", f.size},
                          {"calls", f.calls},
                          {"exclusive", cost_json(f.exclusive)},
                          {"inclusive", cost_json(f.inclusive)},
                          {"max_call", cost_json(f.max_call)}});
    j["functions"] = fs;
    json ts = json::array();
    for (const auto& t : r.tasks)
        ts.push_back(json{{"name", t.name},
                          {"symbol", t.symbol},
                          {"period_ticks", t.period_ticks},
                          {"runs", t.runs},
                          {"activations", t.activations},
                          {"dropped", t.dropped},
                          {"instructions", spread_json(t.instructions)},
                          {"cycles", spread_json(t.cycles)},
                          {"uart",
                           json{{"runs", t.uart_runs},
                                {"bytes", t.uart_bytes},
                                {"worst", json{{"cycles", t.worst_cycles}, {"bytes", t.worst_bytes}}}}}});
    j["tasks"] = ts;
    json is = json::array();
    for (const auto& s : r.interrupts)
        is.push_back(json{{"source", s.source},
                          {"runs", s.runs},
                          {"total", cost_json(s.total)},
                          {"min", cost_json(s.min)},
                          {"max", cost_json(s.max)}});
    j["interrupts"] = is;
    return j.dump(1) + "\n";
}

// Both pointers must be valid. Each false return sets *err and leaves *out as it was.
bool from_json(const std::string& text, Report* out, std::string* err) {
    try {
        json j = json::parse(text);
        // The object test comes first because value() throws on anything else, and the reader
        // would get a library message instead of this one.
        if (!j.is_object() || j.value("format", "") != kFormat) {
            *err = "not a boardsim profile";
            return false;
        }
        // Checked before the other fields, so a file of another layout is refused for its version
        // and not for some missing key.
        if (j.at("version").get<int>() != kVersion) {
            *err = "a profile of version " + j.at("version").dump() + ", not " + std::to_string(kVersion);
            return false;
        }
        // Filled in locally and moved to *out at the end, so an exception halfway leaves no partly
        // read report with the caller.
        Report r;
        r.image = j.at("image").get<std::string>();
        r.timing = j.at("timing").get<std::string>();
        r.cpi = j.at("cpi").get<uint64_t>();
        r.mclk_hz = j.at("mclk_hz").get<uint64_t>();
        r.fast_forward = j.at("fast_forward").get<bool>();
        r.virtual_ns = j.at("virtual_ns").get<uint64_t>();
        r.awake_ns = j.at("awake_ns").get<uint64_t>();
        r.awake_fraction = j.at("awake_fraction").get<double>();
        // The total has no object of its own in the file: its two figures sit among the top-level
        // keys.
        r.total = Cost{j.at("instructions").get<uint64_t>(), j.at("cycles").get<uint64_t>()};
        for (const auto& f : j.at("functions"))
            r.functions.push_back(FunctionReport{f.at("name").get<std::string>(), f.at("symbol").get<std::string>(),
                                                 f.at("address").get<uint32_t>(), f.at("size").get<uint32_t>(),
                                                 f.at("calls").get<uint64_t>(), cost_of(f.at("exclusive")),
                                                 cost_of(f.at("inclusive")), cost_of(f.at("max_call"))});
        for (const auto& t : j.at("tasks")) {
            TaskReport tr;
            tr.name = t.at("name").get<std::string>();
            tr.symbol = t.at("symbol").get<std::string>();
            tr.period_ticks = t.at("period_ticks").get<uint32_t>();
            tr.runs = t.at("runs").get<uint64_t>();
            tr.activations = t.at("activations").get<uint64_t>();
            tr.dropped = t.at("dropped").get<uint64_t>();
            tr.instructions = spread_of(t.at("instructions"));
            tr.cycles = spread_of(t.at("cycles"));
            const json& u = t.at("uart");
            tr.uart_runs = u.at("runs").get<uint64_t>();
            tr.uart_bytes = u.at("bytes").get<uint64_t>();
            tr.worst_cycles = u.at("worst").at("cycles").get<uint64_t>();
            tr.worst_bytes = u.at("worst").at("bytes").get<uint64_t>();
            r.tasks.push_back(std::move(tr));
        }
        for (const auto& s : j.at("interrupts"))
            r.interrupts.push_back(SourceReport{s.at("source").get<std::string>(), s.at("runs").get<uint64_t>(),
                                                cost_of(s.at("total")), cost_of(s.at("min")), cost_of(s.at("max"))});
        *out = std::move(r);
        return true;
    } catch (const std::exception& e) {
        *err = std::string("not a readable profile: ") + e.what();
        return false;
    }
}

}  // namespace sim::prof
