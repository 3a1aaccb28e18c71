// The three device tasks between the devices and the customer dialogue: the touch scanner
// and the coin acceptor turn presses into mailbox messages, the coin mover shows each order
// of the dialogue on the seven-segment digit and both LEDs for one second, in the order
// they were posted.
#include "keypad.h"
#include "leds.h"
#include "proyecto.h"
#include "segs.h"
#include "ts.h"

namespace {

// The press detector both input tasks run, one step a run: a press seen in one run is read
// in the next (one period later, the only debounce), then the detector waits for the
// device to be let go. read() takes the press and says whether it did; a press it did not
// take sends the detector straight back to waiting for the next one.
enum class press_state : uint8 { wait_keydown = 0, scan = 1, wait_keyup = 2 };

template <typename Pressed, typename Read>
void press_step(press_state* state, Pressed pressed, Read read) {
    switch (*state) {
    case press_state::wait_keydown:
        if (pressed()) *state = press_state::scan;
        break;
    case press_state::scan:
        *state = read() ? press_state::wait_keyup : press_state::wait_keydown;
        break;
    case press_state::wait_keyup:
        if (!pressed()) *state = press_state::wait_keydown;
        break;
    }
}

// The scan step runs a period after the press was seen. A tap that is already over is
// dropped here: ts_getpos would otherwise hold every task until the next press. Otherwise it
// returns once the finger is lifted (plus the release delay): posted on release.
bool read_touch(void) {
    if (!ts_pressed()) return false;
    ts_getpos(&tsPressedMsg.x, &tsPressedMsg.y);
    tsPressedMsg.flag = TRUE;
    return true;
}

// A key let go before the scan reads as KEYPAD_FAILURE and gives no coin; the detector
// still waits for the keypad to be let go.
bool read_coin(void) {
    uint8 cents = 0;
    switch (keypad_scan()) {
    case KEYPAD_KEY0: cents = 100; break;
    case KEYPAD_KEY1: cents = 50; break;
    case KEYPAD_KEY2: cents = 20; break;
    case KEYPAD_KEY3: cents = 10; break;
    default: break;
    }
    if (cents != 0) {
        coinAcceptorMsg.cents = cents;
        coinAcceptorMsg.flag = TRUE;
    }
    return true;
}

// One run of an input task: the press detector's step for its device, Pressed() telling a
// press and Read() taking it. Each device's task is an instance of its own (its own state and
// first-run flag).
template <uint8 (*Pressed)(void), bool (*Read)(void)>
__attribute__((always_inline)) inline void input_task(void) {
    static boolean init = TRUE;
    static press_state state;

    // Nearly every run waits for a press and sees none: that one first, with nothing else (the
    // other steps out of line, so that this one needs no frame).
    if (state == press_state::wait_keydown && !init) {
        if (Pressed()) state = press_state::scan;
        return;
    }
    []() __attribute__((noinline)) {
        if (init) {
            init = FALSE;
            state = press_state::wait_keydown;
            return;
        }
        press_step(&state, Pressed, Read);
    }();
}

}  // namespace

void tsScanTask(void) { input_task<ts_pressed, read_touch>(); }

void coinsAcceptorTask(void) { input_task<keypad_pressed, read_coin>(); }

namespace {

// The coin mover's orders taken from the mailbox and not yet carried out, oldest first.
// Equal orders in a row share one entry with a count, so coins fed into screens that take
// none (each one a return order, carried out in a second) cannot fill the queue; only
// kOrderRuns changes between accept and return can.
struct order_run {
    boolean accept;
    uint16 count;
};
constexpr uint32 kOrderRuns = 16;
order_run waiting_orders[kOrderRuns];
uint32 first_order;  // index of the oldest entry
uint32 order_runs;   // entries in use

uint32 order_slot(uint32 n) { return (first_order + n) % kOrderRuns; }

bool queue_order(boolean accept) {
    if (order_runs > 0) {
        order_run& last = waiting_orders[order_slot(order_runs - 1)];
        if (last.accept == accept && last.count < 0xFFFF) {
            last.count++;
            return true;
        }
    }
    if (order_runs == kOrderRuns) return false;
    waiting_orders[order_slot(order_runs)] = {accept, 1};
    order_runs++;
    return true;
}

bool next_order(boolean* accept) {
    if (order_runs == 0) return false;
    order_run& head = waiting_orders[first_order];
    *accept = head.accept;
    if (--head.count == 0) {
        first_order = order_slot(1);
        order_runs--;
    }
    return true;
}

}  // namespace

void coinsMoverTask(void) {
    static boolean init = TRUE;
    static enum { off, on } state;
    static uint32 ticks;

    // Nearly every run finds the display dark, no order posted and none waiting: nothing to
    // do (the rest out of line, so that this run needs no frame).
    if (state == off && !coinsMoverMsg.flag && order_runs == 0 && !init) return;
    []() __attribute__((noinline)) {
        if (init) {
            init = FALSE;
            state = off;
            return;
        }
        // Each order is taken as soon as it is posted, also while another one is shown, so a
        // newer order never replaces a waiting one. Should the queue ever be full, the order
        // stays in the mailbox until there is room.
        if (coinsMoverMsg.flag && queue_order(coinsMoverMsg.accept)) coinsMoverMsg.flag = FALSE;

        boolean accept;
        switch (state) {
        case off:
            // An order that waited is shown from the first run after the display went dark, so
            // two equal orders in a row are seen as two.
            if (next_order(&accept)) {
                segs_putchar(accept ? 0xA : 0xD);
                led_on(LEFT_LED);
                led_on(RIGHT_LED);
                state = on;
                ticks = 10;  // runs of 100 ms: one second
            }
            break;
        case on:
            if (--ticks == 0) {
                segs_off();
                led_off(LEFT_LED);
                led_off(RIGHT_LED);
                state = off;
            }
            break;
        }
    }();
}
