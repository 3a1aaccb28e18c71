// The whole meter, meter_main, compiled for the host and run on the host board under the
// sanitizers, driven by the same scenario scripts that drive the ARM image on boardsim
// (tests/system/meter) through the same scenario runner: calibration, the operator
// dialogue, coins and the acceptance of a sale, its ticket and the coin mover's digit.
//
// The firmware never returns, so it runs on a thread of its own. The two threads take
// turns and never run at once: the script's advance_to(t) schedules a pause at t on the
// board's event queue and hands the turn to the firmware, which runs until that event
// fires inside one of its register accesses, delay passes or idles and hands the turn
// back. So the models and the firmware's globals are only ever touched by one thread at a
// time, and the handoff orders every access of one before the next of the other.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "board/glass.h"
#include "board/indicators.h"
#include "board/keypad_matrix.h"
#include "board/touch_panel.h"
#include "host/host_board.h"
#include "lcd.h"
#include "proyecto.h"
#include "run/script.h"
#include "system.h"

namespace {

using sim::HostBoard;
using sim::HostStop;
using sim::ns_t;
using sim::NS_PER_S;

class HostMeter : public sim::ScriptTarget, public sim::Screen {
public:
    explicit HostMeter(ns_t limit) {
        board_.set_time_limit(limit);
        firmware_ = std::thread([this] { run_firmware(); });
    }

    ~HostMeter() override {
        {
            std::unique_lock<std::mutex> lock(m_);
            ending_ = true;
            script_turn_ = false;
        }
        cv_.notify_all();
        firmware_.join();
    }

    // How the firmware's run ended, if it did.
    const std::string& end_message() const { return end_; }

    // ScriptTarget
    ns_t now() const override { return board_.now(); }
    Advance advance_to(ns_t t) override {
        if (t <= board_.now()) return state();
        if (finished_) {
            // Nothing runs any more; the models still let a message in flight leave the UART.
            if (halted_) board_.advance(t - board_.now());
            return state();
        }
        board_.events().schedule_at(t, [this] { pause(); });
        std::unique_lock<std::mutex> lock(m_);
        script_turn_ = false;
        cv_.notify_all();
        cv_.wait(lock, [this] { return script_turn_; });
        return state();
    }
    const std::string& uart_output() const override { return board_.uart0_output(); }
    void send(std::string_view bytes) override { board_.type(std::string(bytes)); }
    bool halted() const override { return halted_; }
    std::string halt_message() const override { return end_; }
    sim::Screen* screen() override { return this; }
    sim::TouchInput* touch() override { return &board_.touch(); }
    sim::KeypadInput* keypad() override { return &board_.keypad(); }
    sim::Indicators* indicators() override { return &board_.indicators(); }
    bool write_png(const std::string& path, const sim::Frame& f, std::string* err) override {
        return sim::write_frame_png(f, path, err);
    }
    bool read_png(const std::string& path, sim::Frame* f, std::string* err) override {
        return sim::read_frame_png(path, f, err);
    }

    // Screen: the firmware's frame buffer as the glass shows it, blank while the LCD is off.
    sim::Frame frame() const override {
        sim::Frame f{};
        if (!output_on()) return f;
        for (int y = 0; y < sim::LCD_H; ++y)
            for (int x = 0; x < sim::LCD_W; ++x) {
                uint8 b = lcd_buffer[y * (LCD_WIDTH / 2) + x / 2];
                f[y * sim::LCD_W + x] = (x & 1) ? (b & 0xF) : (b >> 4);
            }
        return f;
    }
    bool output_on() const override { return lcd_status() == ON; }

private:
    struct Ended {};  // thrown inside the firmware to end its thread

    Advance state() const {
        if (halted_) return Advance::Halted;
        if (finished_) return Advance::Stopped;
        return Advance::Ok;
    }

    // On the firmware's thread, inside the event that ends the script's advance.
    void pause() {
        std::unique_lock<std::mutex> lock(m_);
        script_turn_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !script_turn_; });
        if (ending_) throw Ended{};
    }

    void run_firmware() {
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return !script_turn_; });
            if (ending_) return;
        }
        try {
            meter_main();
        } catch (const SysFatalHalt& h) {
            halted_ = true;
            end_ = std::string("fatal handler ") + h.handler;
        } catch (const HostStop& s) {
            end_ = s.what();
        } catch (const Ended&) {
        }
        std::unique_lock<std::mutex> lock(m_);
        finished_ = true;
        script_turn_ = true;
        cv_.notify_all();
    }

    HostBoard board_;
    std::thread firmware_;
    std::mutex m_;
    std::condition_variable cv_;
    bool script_turn_ = true;
    bool ending_ = false;
    bool finished_ = false;
    bool halted_ = false;
    std::string end_;
};

// Scenarios of tests/system/meter that the host build runs too: calibration, the dialogue,
// three coins, the accept, the ticket and A on the digit; the same with the stay cut at
// closing time, the refund on the ticket and d. (Each test runs in a process of its own:
// the tasks keep their state in statics.)
class MeterMain : public ::testing::TestWithParam<std::string> {};

TEST_P(MeterMain, RunsTheScenarioOfTheArmImage) {
    const std::string path = std::string(TEST_SOURCE_DIR) + "/system/meter/" + GetParam() + ".scenario";
    sim::Script script;
    std::string err;
    ASSERT_TRUE(sim::load_script(path, &script, &err)) << err;
    HostMeter meter(120 * NS_PER_S);
    sim::ScriptResult r = sim::run_script(script, meter);
    EXPECT_EQ(r.outcome, sim::ScriptOutcome::Passed) << r.message << "\n" << meter.end_message();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MeterMain, ::testing::Values("sale_without_refund", "sale_refund_at_closing"),
                         [](const auto& info) { return info.param; });

}  // namespace
