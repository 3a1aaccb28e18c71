/*
 * Turns trace events into signal changes in a waveform file. The VcdWriter constructor declares
 * the variables, stages their first values and writes the header. After that, event() first
 * advances the dump to the event's time and then stages new values, so several changes of one
 * signal at one instant leave only the last. A UART frame arrives as a single event and is spread
 * into future edges, which advance() merges in time order with the events that follow. finish()
 * plays out the remaining edges, and VcdObserver joins the writer to the file handling of
 * TraceFileObserver.
 */
#include "run/vcd_observer.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "chip/irq.h"
#include "run/trace_observer.h"

namespace sim {

namespace {

// The latch bit of each segment a .. g, dp (the board's wiring; a 0 lights the segment).
constexpr int kSegBit[8] = {7, 6, 5, 3, 2, 0, 1, 4};
// Index i means the same segment here and in kSegBit, so the two tables must keep the same order.
constexpr const char* kSegName[8] = {"a", "b", "c", "d", "e", "f", "g", "dp"};

// A VCD identifier: printable ASCII from '!' on, shortest first.
std::string vcd_id(size_t n) {
    std::string id;
    do {
        // The digits of n in base 94, lowest first: 0 gives "!", 93 gives "~" and 94 gives "!"
        // followed by a double quote. The loop runs at least once, so 0 still gets a character.
        id += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n > 0);
    return id;
}

// "8N1" -> data bits, parity letter, stop bits; false if it is not one.
bool parse_format(const std::string& f, unsigned* data, char* parity, unsigned* stop) {
    // The length is tested first, so the three index reads are in range. The outputs are written
    // only after both checks, so a rejected format leaves the caller's values alone.
    if (f.size() != 3 || f[0] < '5' || f[0] > '8' || (f[2] != '1' && f[2] != '2')) return false;
    if (std::string_view("NOEMS").find(f[1]) == std::string_view::npos) return false;
    *data = static_cast<unsigned>(f[0] - '0');
    *parity = f[1];
    *stop = static_cast<unsigned>(f[2] - '0');
    return true;
}

// A vector's value: "b" and its binary digits, without leading zeros.
std::string binary(uint64_t v) {
    std::string b;
    do {
        // Each lower bit is taken off and put in front of the ones before it: 5 gives 1, then 01,
        // then 101, and returns "b101". Zero still makes one digit, "b0".
        b.insert(b.begin(), static_cast<char>('0' + (v & 1)));
        v >>= 1;
    } while (v);
    return "b" + b;
}

// A value that is a plain number (0 if it is not).
uint32_t number(std::string_view v) {
    uint32_t n = 0;
    // from_chars leaves n at 0 when there are no leading digits or the number does not fit, and it
    // ignores whatever follows the digits.
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
}

}  // namespace

VcdWriter::VcdWriter(std::FILE* f, const std::string& version) : f_(f) {
    // Calls for one scope must stay together, because add() compares only with the scope opened
    // last; a scope taken up again later would be declared twice.
    led_left_ = add("leds", "left", 1);
    led_right_ = add("leds", "right", 1);
    latch_ = add("segs", "latch", 8);
    for (int i = 0; i < 8; i++) seg_[i] = add("segs", kSegName[i], 1);
    touch_line_ = add("touch", "line", 1);
    pressed_ = add("touch", "pressed", 1);
    x_ = add("touch", "x", 9);
    y_ = add("touch", "y", 8);
    key_line_ = add("keypad", "line", 1);
    keys_var_ = add("keypad", "keys", 16);
    tx_ = add("uart0", "tx", 1);
    tx_byte_ = add("uart0", "tx_byte", 8);
    rx_ = add("uart0", "rx", 1);
    rx_byte_ = add("uart0", "rx_byte", 8);
    irq_ = add("intc", "irq", 1);
    fiq_ = add("intc", "fiq", 1);
    pending_ = add("intc", "pending", irq::kSources);
    for (unsigned s = 0; s < irq::kSources; s++) source_[s] = add("intc", irq::name(s), 1);
    in_service_ = add("intc", "in_service", irq::kSources);
    idle_ = add("cpu", "idle", 1);
    halted_ = add("cpu", "halted", 1);
    reset_ = add("cpu", "reset", 1, true);

    // The state before anything is told: what a reset leaves, unknown for what the board
    // tells at power-on.
    for (size_t i = 0; i < vars_.size(); i++) vars_[i].written = vars_[i].width == 1 ? "x" : "bx";
    // These values are staged, not written, so an event at time 0 can still replace them before
    // the initial dump.
    for (int v : {pressed_, irq_, fiq_, idle_, halted_}) set(v, "0");
    for (int v : {x_, y_, keys_var_, pending_, in_service_}) set_bits(v, 0);
    for (unsigned s = 0; s < irq::kSources; s++) set(source_[s], "0");
    for (int v : {tx_, rx_}) set(v, "1");
    for (int v : {tx_byte_, rx_byte_}) set(v, "bz");

    std::string h = "$version " + version + " $end\n$timescale 1ns $end\n$scope module board $end\n";
    for (const auto& [scope, vars] : scopes_) {
        h += "$scope module " + scope + " $end\n";
        for (int i : vars) {
            const Var& v = vars_[static_cast<size_t>(i)];
            h += std::string("$var ") + (v.is_event ? "event" : "wire") + " " + std::to_string(v.width) + " " + v.id + " ";
            h += v.name;
            if (v.width > 1) h += " [" + std::to_string(v.width - 1) + ":0]";
            h += " $end\n";
        }
        h += "$upscope $end\n";
    }
    h += "$upscope $end\n$enddefinitions $end\n";
    if (std::fputs(h.c_str(), f_) < 0) failed_ = true;
}

int VcdWriter::add(const std::string& scope, const std::string& name, unsigned width, bool is_event) {
    // The index into vars_ is the handle that set() and staged_ use, and it also yields the
    // identifier.
    int i = static_cast<int>(vars_.size());
    vars_.push_back(Var{vcd_id(vars_.size()), name, width, is_event, {}});
    if (scopes_.empty() || scopes_.back().first != scope) scopes_.emplace_back(scope, std::vector<int>{});
    scopes_.back().second.push_back(i);
    return i;
}

void VcdWriter::set_bits(int var, uint64_t v) { set(var, binary(v)); }

// Brings the dump up to time t: the changes staged for the current time are written, and
// each frame edge due by t in its turn.
void VcdWriter::advance(ns_t t) {
    // Edges are taken one at a time so that each gets its own time stamp. With cur_ at 0, an edge
    // at 100 and t at 250, the changes of time 0 are written, the edge is staged at 100, and the
    // code below writes it before moving on to 250.
    while (!future_.empty() && future_.begin()->first <= t) {
        auto it = future_.begin();
        // Edges due at the same instant skip this and share one time stamp.
        if (it->first > cur_) {
            write_staged();
            cur_ = it->first;
        }
        staged_[it->second.first] = std::move(it->second.second);
        future_.erase(it);
    }
    // When t equals cur_ nothing is written yet, so further events at this instant join the staged
    // changes.
    if (t > cur_) {
        write_staged();
        cur_ = t;
    }
}

void VcdWriter::write_staged() {
    std::string out;
    if (!dumped_) {
        // Time 0: every variable's value, as the initial dump.
        out = "#" + std::to_string(cur_) + "\n$dumpvars\n";
        for (size_t i = 0; i < vars_.size(); i++) {
            Var& v = vars_[i];
            // An event variable has no value to dump; one staged for this first time is written
            // after the dump block instead.
            if (v.is_event) continue;
            auto s = staged_.find(static_cast<int>(i));
            if (s != staged_.end()) v.written = s->second;
            // A vector needs a space between its value and its identifier, while a single bit has
            // none: "b101 !" but "1!".
            out += v.written + (v.width > 1 ? " " : "") + v.id + "\n";
        }
        out += "$end\n";
        for (auto& [i, value] : staged_)
            if (vars_[static_cast<size_t>(i)].is_event) out += "1" + vars_[static_cast<size_t>(i)].id + "\n";
        dumped_ = true;
    } else {
        for (auto& [i, value] : staged_) {
            Var& v = vars_[static_cast<size_t>(i)];
            // A signal that ends the instant at its old level is left out, but an event is written
            // even though its value repeats.
            if (!v.is_event && value == v.written) continue;
            // The time stamp goes out with the first real change, so an instant without one adds
            // nothing to the file.
            if (out.empty()) out = "#" + std::to_string(cur_) + "\n";
            v.written = value;
            out += (v.is_event ? std::string("1") : value + (v.width > 1 ? " " : "")) + v.id + "\n";
        }
    }
    staged_.clear();
    if (!out.empty() && std::fputs(out.c_str(), f_) < 0) failed_ = true;
}

void VcdWriter::drop_future(int var) {
    for (auto it = future_.begin(); it != future_.end();)
        it = it->second.first == var ? future_.erase(it) : std::next(it);
}

// A byte's frame from now: the line's level at each bit, the byte for the frame's length.
void VcdWriter::frame(int line, int byte_var, std::string_view json_value) {
    // With exceptions turned off, bad JSON gives a value that is not an object and fails the next
    // test. A missing key reads as null and fails its type test, so a malformed frame draws
    // nothing.
    auto j = nlohmann::json::parse(json_value, nullptr, false);
    if (!j.is_object() || !j["byte"].is_number_unsigned() || !j["ns"].is_number_unsigned() || !j["format"].is_string())
        return;
    unsigned data = 8, stop = 1;
    char parity = 'N';
    if (!parse_format(j["format"].get<std::string>(), &data, &parity, &stop)) return;
    // Keeps only the bits that are sent: with 7 data bits the mask is 0x7F.
    unsigned byte = j["byte"].get<unsigned>() & ((1u << data) - 1);
    ns_t len = j["ns"].get<ns_t>();
    // Levels in the order they go down the line, beginning with the start bit.
    std::vector<int> bits{0};
    unsigned ones = 0;
    for (unsigned i = 0; i < data; i++) {
        unsigned b = (byte >> i) & 1;
        ones += b;
        bits.push_back(static_cast<int>(b));
    }
    // Parity counts the data bits that are 1. For 0x41, which has two, odd parity sends 1 to make
    // three and even parity sends 0.
    if (parity == 'O') bits.push_back(ones % 2 == 0);
    if (parity == 'E') bits.push_back(ones % 2 == 1);
    if (parity == 'M') bits.push_back(1);
    if (parity == 'S') bits.push_back(0);
    for (unsigned i = 0; i < stop; i++) bits.push_back(1);
    // A frame that starts while the last one is still drawn (the line was reset) replaces it.
    drop_future(line);
    // Must come before the new edges are added, since it removes everything still queued for the
    // variable.
    drop_future(byte_var);
    const ns_t t0 = cur_;
    const auto n = static_cast<ns_t>(bits.size());
    // Each edge is worked out from the frame's start, so rounding does not add up. For 10 bits in
    // 86806 ns, edge 1 is at 8681 and edge 9 at 78125.
    auto edge = [&](ns_t k) { return t0 + (k * len + n / 2) / n; };
    set(line, "0");
    set(byte_var, "bz");
    // Bit 0 is the level set just above, so the queue starts at bit 1. The last bit is a stop bit,
    // which leaves the line idle without a closing edge.
    for (ns_t k = 1; k < n; k++) future_.emplace(edge(k), std::make_pair(line, std::string(bits[k] ? "1" : "0")));
    future_.emplace(edge(1), std::make_pair(byte_var, binary(byte)));
    future_.emplace(t0 + len, std::make_pair(byte_var, std::string("bz")));
}

void VcdWriter::event(ns_t t, std::string_view source, std::string_view v) {
    // Has to come first: it writes what was staged for earlier times and makes cur_ the time that
    // frame() starts from.
    advance(t);
    const bool on = v == "true";
    if (source == "led_left") {
        set(led_left_, on ? "1" : "0");
    } else if (source == "led_right") {
        set(led_right_, on ? "1" : "0");
    } else if (source == "segs") {
        unsigned latch = number(v) & 0xFF;
        set_bits(latch_, latch);
        // A 0 bit lights its segment, so the level is inverted: a latch of 0x7F has only bit 7
        // clear and shows only segment a as 1.
        for (int i = 0; i < 8; i++) set(seg_[i], (latch >> kSegBit[i]) & 1 ? "0" : "1");
    } else if (source == "touch_line") {
        set(touch_line_, on ? "1" : "0");
    } else if (source == "key_line") {
        set(key_line_, on ? "1" : "0");
    } else if (source == "touch") {
        auto j = nlohmann::json::parse(v, nullptr, false);
        if (j.is_object() && j["x"].is_number_integer() && j["y"].is_number_integer()) {
            set(pressed_, "1");
            // A negative coordinate becomes 0, as the cast to unsigned would otherwise turn it
            // into a huge number.
            set_bits(x_, static_cast<uint64_t>(std::max(0, j["x"].get<int>())));
            set_bits(y_, static_cast<uint64_t>(std::max(0, j["y"].get<int>())));
        }
    } else if (source == "release") {
        set(pressed_, "0");
    } else if (source == "key") {
        auto j = nlohmann::json::parse(v, nullptr, false);
        if (j.is_object() && j["key"].is_number_integer() && j["down"].is_boolean()) {
            int k = j["key"].get<int>();
            // Checked before the shift, so a key number outside 0 to 15 changes nothing.
            if (k >= 0 && k < 16) {
                if (j["down"].get<bool>())
                    keys_ |= 1u << k;
                else
                    keys_ &= ~(1u << k);
                // The whole mask is staged each time, so keys held together appear as one value.
                set_bits(keys_var_, keys_);
            }
        }
    } else if (source == "uart0_tx_frame") {
        frame(tx_, tx_byte_, v);
    } else if (source == "uart0_rx_frame") {
        frame(rx_, rx_byte_, v);
    } else if (source == "intpnd") {
        uint32_t p = number(v) & irq::kSourceMask;
        set_bits(pending_, p);
        for (unsigned s = 0; s < irq::kSources; s++) set(source_[s], (p >> s) & 1 ? "1" : "0");
    } else if (source == "in_service") {
        set_bits(in_service_, number(v) & irq::kSourceMask);
    } else if (source == "irq") {
        set(irq_, on ? "1" : "0");
    } else if (source == "fiq") {
        set(fiq_, on ? "1" : "0");
    } else if (source == "cpu_idle") {
        set(idle_, on ? "1" : "0");
    } else if (source == "halt") {
        set(halted_, "1");
    } else if (source == "reset") {
        set(reset_, "1");
        set(halted_, "0");
        // The transmitter starts over: whatever it was sending is cut off.
        drop_future(tx_);
        // The byte's edges go along with the line's, or the byte would still appear after the
        // reset. The receive side is left alone, so a frame arriving there is drawn to its end.
        drop_future(tx_byte_);
        set(tx_, "1");
        set(tx_byte_, "bz");
    }
}

void VcdWriter::finish(ns_t t) {
    // A frame still on the line may end after the run, so the dump is stretched to its last edge.
    if (!future_.empty()) t = std::max(t, future_.rbegin()->first);
    advance(t);
    // advance() leaves the changes of the final instant staged. If no time had passed, this also
    // writes the initial dump.
    write_staged();
    // The last time stamp, so a viewer shows the levels up to the end of the run.
    std::string last = "#" + std::to_string(cur_) + "\n";
    if (std::fputs(last.c_str(), f_) < 0) failed_ = true;
}

namespace {

class VcdObserver : public TraceFileObserver {
public:
    explicit VcdObserver(std::string path) : TraceFileObserver("--vcd", std::move(path)) {}

protected:
    TraceSink* open_sink(std::FILE* f) override {
        // The writer stays owned here and the caller gets a plain pointer, so this object must
        // outlive the sink's use.
        writer_ = std::make_unique<VcdWriter>(f, boardsim_version());
        return writer_.get();
    }
    void close_sink(ns_t now, const RunEnd&) override { writer_->finish(now); }
    // Before open_sink() there is no writer, which counts as no failure.
    bool sink_failed() const override { return writer_ && writer_->failed(); }

private:
    std::unique_ptr<VcdWriter> writer_;
};

}  // namespace

std::unique_ptr<RunObserver> make_vcd_observer(const std::string& path) {
    return std::make_unique<VcdObserver>(path);
}

}  // namespace sim
