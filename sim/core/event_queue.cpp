/*
 * Keeps two maps in step: events_, ordered by time and sequence, decides what fires next, and
 * by_id_ finds that key again for a cancel.
 */
#include "core/event_queue.h"

namespace sim {

EventQueue::Id EventQueue::schedule_at(ns_t when, Callback cb) {
    if (when < now_) when = now_;
    Id id = next_id_++;
    Key key{when, seq_++};
    events_.emplace(key, std::make_pair(id, std::move(cb)));
    by_id_.emplace(id, key);
    return id;
}

void EventQueue::cancel(Id id) {
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return;
    events_.erase(it->second);
    by_id_.erase(it);
}

std::optional<ns_t> EventQueue::next_time() const {
    if (events_.empty()) return std::nullopt;
    return events_.begin()->first.first;
}

void EventQueue::fire_until(ns_t when) {
    while (!events_.empty() && events_.begin()->first.first <= when) {
        auto it = events_.begin();
        now_ = it->first.first;
        // The callback is moved out and both entries erased before the call, so it may schedule or
        // cancel freely.
        Callback cb = std::move(it->second.second);
        by_id_.erase(it->second.first);
        events_.erase(it);
        cb();
    }
    if (when > now_) now_ = when;
}

}  // namespace sim
