#include "panel/board_panel.h"

#include "board/board.h"

#include <cstdio>
#include <future>

#include "board/indicators.h"
#include "chip/rtc.h"
#include "run/record.h"
#include "run/session.h"

namespace sim::panel {

BoardPanel::BoardPanel(Board& board, CommandQueue& commands, OutputFanout& output,
                       std::function<bool(std::string)> serial)
    : board_(board),
      commands_(commands),
      output_(output),
      serial_(std::move(serial)),
      server_(*this),
      alive_(std::make_shared<BoardPanel*>(this)) {}

BoardPanel::~BoardPanel() {
    {
        std::lock_guard l(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (sub_) output_.unsubscribe(sub_);
    if (typed_sub_) session_->typed().unsubscribe(typed_sub_);
    server_.stop();
    alive_.reset();
}

bool BoardPanel::start(int port, std::string* err) {
    if (!server_.start(port, err)) return false;
    sub_ = output_.subscribe([this](std::string_view bytes) {
        // A change of the digit in this slice came before these bytes (the coin mover runs
        // before the ticket printer): note it at the console's position first.
        note_digit();
        server_.console_output(bytes);
    });
    if (session_)
        typed_sub_ = session_->typed().subscribe([this](std::string_view bytes, InputSource from) {
            note_digit();
            server_.console_typed(bytes, from == InputSource::Script  ? "script"
                                         : from == InputSource::Panel ? "panel"
                                                                      : "terminal");
        });
    thread_ = std::thread([this] { publisher(); });
    return true;
}

void BoardPanel::attach_session(Session& session, std::string image) {
    session_ = &session;
    image_ = std::move(image);
}

void BoardPanel::note_digit() {
    const auto& h = board_.board_indicators().segs_history();
    // The history drops its oldest entries when very long: start again from its end.
    if (digit_seen_ > h.size()) digit_seen_ = h.size();
    for (; digit_seen_ < h.size(); ++digit_seen_) {
        char c = segs_decode(h[digit_seen_].latch);
        if (c == digit_last_) continue;
        digit_last_ = c;
        server_.digit_changed(h[digit_seen_].time, c);
    }
}

// The board's clock as the meter shows it: day/month/year and the time, from its BCD.
static std::string clock_text(const Rtc& rtc) {
    const auto& b = rtc.state().bcd;
    char t[32];
    std::snprintf(t, sizeof t, "%02x/%02x/%02x %02x:%02x:%02x", b[Rtc::Day], b[Rtc::Mon], b[Rtc::Year], b[Rtc::Hour],
                  b[Rtc::Min], b[Rtc::Sec]);
    return t;
}

void BoardPanel::publish(bool ended, const std::string& why) {
    note_digit();
    BoardView v;
    if (session_) {
        v.controls = true;
        v.paused = session_->paused();
        v.speed_setting = session_->speed();
        if (auto t = session_->advance_target()) v.advance_left = *t > board_.now() ? *t - board_.now() : 0;
        v.recording = record_mark_.has_value();
        v.clock = clock_text(board_.rtc());
    }
    if (board_.screen) {
        v.frame = board_.screen->frame();
        v.lcd_on = board_.screen->output_on();
    }
    Indicators& ind = board_.indicators();
    v.led_left = ind.led_left();
    v.led_right = ind.led_right();
    v.segs_latch = ind.segs_latch();
    v.segs_char = ind.segs_char();
    v.time = board_.now();
    v.instructions = board_.instructions();
    v.running = !ended && !board_.halted();
    v.halt = !why.empty() ? why : board_.halted() ? board_.halt_message() : "";
    server_.publish(v);
}

void BoardPanel::publisher() {
    std::weak_ptr<BoardPanel*> alive = alive_;
    std::unique_lock l(mu_);
    while (!cv_.wait_for(l, std::chrono::milliseconds(PUBLISH_MS), [this] { return quit_; })) {
        // One request at a time: a run loop that is slow to come round gets no backlog.
        if (publish_queued_.exchange(true)) continue;
        commands_.post([alive] {
            if (auto p = alive.lock()) {
                (*p)->publish();
                (*p)->publish_queued_ = false;
            }
        });
    }
}

void BoardPanel::hold(Board* b, const std::shared_ptr<Holds>& holds, Hold& h, bool down,
                      std::function<void()> press, std::function<void()> release) {
    EventQueue& ev = b->events();
    if (!down) {
        if (!h.down || h.release) return;  // not held, or its release is already on its way
        if (ev.now() >= h.since + MIN_PRESS) {
            h.down = false;
            release();
            return;
        }
        // `holds` keeps the record alive for the event, whatever becomes of the panel.
        h.release = ev.schedule_at(h.since + MIN_PRESS, [holds, &h, release] {
            h.release = 0;
            h.down = false;
            release();
        });
        return;
    }
    // Pressed again before the last release was carried out: the press goes on (at the new
    // point, for the touch panel) and the minimum starts again.
    if (h.release) {
        ev.cancel(h.release);
        h.release = 0;
    }
    h.down = true;
    h.since = ev.now();
    press();
}

void BoardPanel::touch(int x, int y, bool down) {
    Board* b = &board_;
    commands_.post([b, holds = holds_, x, y, down] {
        if (!b->touch) return;
        hold(b, holds, holds->touch, down, [b, x, y] { b->touch->press(x, y); }, [b] { b->touch->release(); });
    });
}

void BoardPanel::key(int k, bool down) {
    Board* b = &board_;
    commands_.post([b, holds = holds_, k, down] {
        if (!b->keypad) return;
        hold(b, holds, holds->keys[k], down, [b, k] { b->keypad->key(k, true); }, [b, k] { b->keypad->key(k, false); });
    });
}

bool BoardPanel::serial(std::string bytes) { return serial_(std::move(bytes)); }

bool BoardPanel::time_control(const TimeCommand& c) {
    if (!session_) return false;
    Session* s = session_;
    commands_.post([s, c] {
        using W = TimeCommand::What;
        switch (c.what) {
        case W::Pause: s->set_paused(true); break;
        case W::Resume: s->set_paused(false); break;
        case W::Speed: s->set_speed(c.speed); break;
        case W::Advance: s->advance_by(c.by); break;
        case W::Midnight: s->advance_to_midnight(); break;
        case W::Cancel: s->cancel_advance(); break;
        }
    });
    return true;
}

bool BoardPanel::reset() {
    if (!session_) return false;
    Session* s = session_;
    commands_.post([s] { s->user_reset(); });
    return true;
}

std::optional<std::string> BoardPanel::record(bool on) {
    if (!session_) return std::nullopt;
    // The run loop owns the inputs: ask it, and wait a little for the answer.
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = done->get_future();
    std::weak_ptr<BoardPanel*> alive = alive_;
    commands_.post([alive, done, on] {
        auto p = alive.lock();
        if (!p) return;
        BoardPanel& bp = **p;
        Session& s = *bp.session_;
        if (on) {
            bp.record_mark_ = std::make_pair(s.inputs().size(), s.now());
            done->set_value({});
            return;
        }
        size_t mark = bp.record_mark_ ? bp.record_mark_->first : SIZE_MAX;
        ns_t at = bp.record_mark_ ? bp.record_mark_->second : 0;
        bp.record_mark_.reset();
        done->set_value(recorded_script(s.inputs(), s.now(), bp.image_, mark, at));
    });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

}  // namespace sim::panel
