// Virtual time: one queue of events in virtual nanoseconds. Models schedule work on it and
// never read the wall clock. Events due at the same time fire in the order they were
// scheduled, so a run is the same every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace sim {

using ns_t = uint64_t;

constexpr ns_t NS_PER_US = 1000;
constexpr ns_t NS_PER_MS = 1000 * NS_PER_US;
constexpr ns_t NS_PER_S = 1000 * NS_PER_MS;

class EventQueue {
public:
    using Callback = std::function<void()>;
    using Id = uint64_t;

    ns_t now() const { return now_; }

    // Schedules cb at an absolute time (a time in the past means "as soon as possible").
    Id schedule_at(ns_t when, Callback cb);
    Id schedule_in(ns_t delay, Callback cb) { return schedule_at(now_ + delay, std::move(cb)); }
    // Cancelling an event that has fired or was never scheduled does nothing.
    void cancel(Id id);
    bool pending(Id id) const { return by_id_.count(id) != 0; }

    // The time of the earliest pending event, if any.
    std::optional<ns_t> next_time() const;

    // Moves time forward to `when`, firing every event due at or before it in time order;
    // time never goes backwards. Events scheduled by callbacks for <= when fire too.
    // (Inline when nothing is due: the core brings time up at every register access.)
    void run_until(ns_t when) {
        if (events_.empty() || events_.begin()->first.first > when) {
            if (when > now_) now_ = when;
            return;
        }
        fire_until(when);
    }
    // Fires the events due now without moving time.
    void run_due() { run_until(now_); }

private:
    void fire_until(ns_t when);
    using Key = std::pair<ns_t, uint64_t>;  // (time, sequence)
    std::map<Key, std::pair<Id, Callback>> events_;
    std::map<Id, Key> by_id_;
    ns_t now_ = 0;
    uint64_t seq_ = 0;
    Id next_id_ = 1;
};

}  // namespace sim
