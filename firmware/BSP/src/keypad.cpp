// The board's 4 x 4 keypad. The latch at KEYPAD_ADDR answers one row of four keys per read
// address (low four bits, 0 = key down); the common key line on port G pin 1 (EINT1) is low
// while any key is down. Reads poll; the timed reads use timer 3 and must not overlap with
// the touch panel's.
#include "keypad.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// Read offsets of the four rows, in scan order; row r holds keys 4r (bit 3) .. 4r+3 (bit 0).
constexpr uint32 kRowOffset[4] = {0x1C, 0x1A, 0x16, 0x0E};

// The most the 16-bit tenth-of-a-millisecond count of timer 3 can hold.
constexpr uint16 kMaxTimeoutMs = 6553;

// Limits of 0 time out at once; longer ones are cut to what timer 3 can count.
uint16 timeout_count(uint16 ms) { return static_cast<uint16>((ms > kMaxTimeoutMs ? kMaxTimeoutMs : ms) * 10u); }

}  // namespace

void keypad_init(void) {
    timers_init();
    EXTINT = (EXTINT & ~EXTINT_FIELD(1)) | EXTINT_MODE(1, EXTINT_FALLING);
}

uint8 keypad_scan(void) {
    for (int row = 0; row < 4; row++) {
        uint8 keys = KEYPAD_LATCH.read(kRowOffset[row]) & 0x0Fu;
        if (keys == 0x0F) continue;
        for (int bit = 3; bit >= 0; bit--)
            if (!(keys & (1u << bit))) return static_cast<uint8>(row * 4 + (3 - bit));
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_getchar(void) {
    while (!keypad_pressed()) {
    }
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    uint8 code = keypad_scan();
    while (keypad_pressed()) {
    }
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_getchartime(uint16* ms) {
    while (!keypad_pressed()) {
    }
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    uint8 code = keypad_scan();
    while (keypad_pressed()) {
    }
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_timeout_getchar(uint16 ms) {
    uint16 count = timeout_count(ms);
    if (count == 0) return KEYPAD_TIMEOUT;

    timer3_start_timeout(count);
    while (!timer3_timeout() && !keypad_pressed()) {
    }
    if (timer3_timeout()) return KEYPAD_TIMEOUT;  // expiry wins over a press seen at once
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    uint8 code = keypad_scan();

    // The same limit applies to holding the key.
    timer3_start_timeout(count);
    while (!timer3_timeout() && keypad_pressed()) {
    }
    if (timer3_timeout()) return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

void keypad_open(pisr_t isr) {
    irq_attach(pISR_KEYPAD, BIT_KEYPAD, isr);
}

void keypad_close(void) {
    irq_detach(pISR_KEYPAD, BIT_KEYPAD);
}
