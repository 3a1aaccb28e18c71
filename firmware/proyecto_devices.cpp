// The three device tasks between the devices and the customer dialogue: the touch scanner
// and the coin acceptor turn presses into mailbox messages, the coin mover shows each order
// of the dialogue on the seven-segment digit and both LEDs for one second.
#include "keypad.h"
#include "leds.h"
#include "proyecto.h"
#include "segs.h"
#include "ts.h"

void tsScanTask(void) {
    static boolean init = TRUE;
    static enum { wait_keydown, scan, wait_keyup } state;

    if (init) {
        init = FALSE;
        state = wait_keydown;
        return;
    }
    switch (state) {
    case wait_keydown:
        if (ts_pressed()) state = scan;
        break;
    case scan:
        // The scan step runs a period after the press was seen. A tap that is already over
        // is dropped here: ts_getpos would otherwise hold every task until the next press.
        if (!ts_pressed()) {
            state = wait_keydown;
            break;
        }
        // Returns once the finger is lifted (plus the release delay): posted on release.
        ts_getpos(&tsPressedMsg.x, &tsPressedMsg.y);
        tsPressedMsg.flag = TRUE;
        state = wait_keyup;
        break;
    case wait_keyup:
        if (!ts_pressed()) state = wait_keydown;
        break;
    }
}

void coinsAcceptorTask(void) {
    static boolean init = TRUE;
    static enum { wait_keydown, scan, wait_keyup } state;

    if (init) {
        init = FALSE;
        state = wait_keydown;
        return;
    }
    switch (state) {
    case wait_keydown:
        if (keypad_pressed()) state = scan;
        break;
    case scan: {
        // Read one period after the press was seen, which is the only debounce; a key let go
        // meanwhile reads as KEYPAD_FAILURE and gives no coin.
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
        state = wait_keyup;
        break;
    }
    case wait_keyup:
        if (!keypad_pressed()) state = wait_keydown;
        break;
    }
}

void coinsMoverTask(void) {
    static boolean init = TRUE;
    static enum { off, on } state;
    static uint32 ticks;

    if (init) {
        init = FALSE;
        state = off;
        return;
    }
    switch (state) {
    case off:
        // Orders posted while one is shown wait here; only the latest of them is shown.
        if (coinsMoverMsg.flag) {
            coinsMoverMsg.flag = FALSE;
            segs_putchar(coinsMoverMsg.accept ? 0xA : 0xD);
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
}
