#include "panel/board_panel.h"

#include "board/board.h"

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
    server_.stop();
    alive_.reset();
}

bool BoardPanel::start(int port, std::string* err) {
    if (!server_.start(port, err)) return false;
    sub_ = output_.subscribe([this](std::string_view bytes) { server_.console_output(bytes); });
    thread_ = std::thread([this] { publisher(); });
    return true;
}

void BoardPanel::publish(bool ended, const std::string& why) {
    BoardView v;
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

}  // namespace sim::panel
