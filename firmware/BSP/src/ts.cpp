// The resistive touch panel over the LCD. Port E pins 7..4 switch the panel's drive, the
// ADC reads X on AIN1 and Y on AIN0, and port G pin 2 (EINT2) is low while the panel is
// touched in the standby drive. Raw readings become screen coordinates through a two-point
// calibration taken on the screen at every start-up: the X reading grows to the right and
// the Y reading grows upwards, so the Y axis is inverted in the conversion.
#include "ts.h"

#include "BSP/src/ts_internal.h"
#include "adc.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

static uint16 Vxmin;  // X reading at the top-left mark (x = 0)
static uint16 Vxmax;  // X reading at the bottom-right mark (x = 319)
static uint16 Vymin;  // Y reading at the bottom-right mark (y = 239)
static uint16 Vymax;  // Y reading at the top-left mark (y = 0)
static uint8 state = TS_OFF;

namespace {

constexpr uint16 kMaxTimeoutMs = 6553;  // the most timer 3's 16-bit count of 0.1 ms holds

// Each change of drive sets the bits that become 1 first, then clears those that become 0.
inline void drive(uint32 pattern) {
    PDATE |= pattern;
    PDATE &= ~(TS_DRIVE_MASK & ~pattern);
}

void drive_standby() { drive(TS_DRIVE_STANDBY); }
void drive_x() { drive(TS_DRIVE_X); }
void drive_y() { drive(TS_DRIVE_Y); }

void wait_press() {
    while (!ts_pressed()) {
    }
}

void wait_release() {
    while (ts_pressed()) {
    }
}

void put_mark(uint16 x0, uint16 y0) {
    for (uint16 y = y0; y < y0 + 5; y++)
        for (uint16 x = x0; x < x0 + 5; x++) lcd_putpixel(x, y, BLACK);
}

// One calibration touch: its raw readings, taken 30 ms into the press, once it is over.
void calibration_touch(uint16* vx, uint16* vy) {
    wait_press();
    sw_delay_ms(TS_DOWN_DELAY);
    ts_scan(vx, vy);
    wait_release();
    sw_delay_ms(TS_UP_DELAY);
}

void ts_calibrate() {
    lcd_on();
    for (;;) {
        lcd_clear();
        lcd_puts(16, 20, BLACK, "Calibrando LCD: ");
        put_mark(0, 0);
        calibration_touch(&Vxmin, &Vymax);
        put_mark(315, 235);
        calibration_touch(&Vxmax, &Vymin);
        put_mark(158, 118);
        uint16 x, y;
        ts_getpos(&x, &y);
        if (ts_center_ok(x, y)) break;
    }
    lcd_clear();
}

}  // namespace

void ts_set_calibration(uint16 vxmin, uint16 vxmax, uint16 vymin, uint16 vymax) {
    Vxmin = vxmin;
    Vxmax = vxmax;
    Vymin = vymin;
    Vymax = vymax;
}

void ts_get_calibration(uint16* vxmin, uint16* vxmax, uint16* vymin, uint16* vymax) {
    *vxmin = Vxmin;
    *vxmax = Vxmax;
    *vymin = Vymin;
    *vymax = Vymax;
}

boolean ts_center_ok(uint16 x, uint16 y) {
    return x >= 160 - PX_ERROR && x <= 160 + PX_ERROR && y >= 120 - PX_ERROR && y <= 120 + PX_ERROR;
}

void ts_scan(uint16* Vx, uint16* Vy) {
    drive_x();
    *Vx = adc_getSample(ADC_AIN1);
    drive_y();
    *Vy = adc_getSample(ADC_AIN0);
    drive_standby();
    sw_delay_ms(1);
}

// The scale factors are the screen's width and height (320, 240); the divisions are only
// reached when the maximum exceeds the minimum, so a degenerate calibration divides by
// nothing and gives the edge values. The products stay below 2^19.
void ts_sample2coord(uint16 Vx, uint16 Vy, uint16* x, uint16* y) {
    if (Vx < Vxmin)
        *x = 0;
    else if (Vx >= Vxmax)
        *x = LCD_WIDTH - 1;
    else
        *x = static_cast<uint16>(static_cast<uint32>(Vx - Vxmin) * LCD_WIDTH / static_cast<uint32>(Vxmax - Vxmin));

    if (Vy < Vymin)
        *y = LCD_HEIGHT - 1;
    else if (Vy >= Vymax)
        *y = 0;
    else
        *y = static_cast<uint16>(LCD_HEIGHT - 1 -
                                 static_cast<uint32>(Vy - Vymin) * LCD_HEIGHT / static_cast<uint32>(Vymax - Vymin));
}

void ts_init(void) {
    timers_init();
    lcd_init();
    adc_init();
    drive_standby();
    sw_delay_ms(1);
    ts_on();
    ts_calibrate();
    ts_off();
}

void ts_on(void) {
    adc_on();
    state = TS_ON;
}

void ts_off(void) {
    adc_off();
    state = TS_OFF;
}

uint8 ts_status(void) { return state; }

void ts_getpos(uint16* x, uint16* y) {
    uint16 vx = 0, vy = 0;
    wait_press();
    sw_delay_ms(TS_DOWN_DELAY);
    ts_scan(&vx, &vy);
    wait_release();
    sw_delay_ms(TS_UP_DELAY);
    ts_sample2coord(vx, vy, x, y);
}

// The stopwatch runs out after 6553.5 ms and then holds its full count, so a longer press
// reports 6553 ms.
void ts_getpostime(uint16* x, uint16* y, uint16* ms) {
    uint16 vx = 0, vy = 0;
    wait_press();
    timer3_start();
    sw_delay_ms(TS_DOWN_DELAY);
    ts_scan(&vx, &vy);
    wait_release();
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(TS_UP_DELAY);
    ts_sample2coord(vx, vy, x, y);
}

// The whole call, the release included, is bounded by the limit. A limit of 0 times out at
// once; longer limits than timer 3 can count are cut to 6553 ms.
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms) {
    if (ms == 0) return TS_TIMEOUT;
    if (ms > kMaxTimeoutMs) ms = kMaxTimeoutMs;

    timer3_start_timeout(static_cast<uint16>(ms * 10u));
    while (!timer3_timeout() && !ts_pressed()) {
    }
    if (timer3_timeout()) return TS_TIMEOUT;

    uint16 vx = 0, vy = 0;
    sw_delay_ms(TS_DOWN_DELAY);
    ts_scan(&vx, &vy);
    // A finger still down when the limit runs out still gives the sample taken above.
    while (!timer3_timeout() && ts_pressed()) {
    }
    sw_delay_ms(TS_UP_DELAY);
    ts_sample2coord(vx, vy, x, y);
    return TS_OK;
}

void ts_open(pisr_t isr) {
    irq_attach(pISR_TS, BIT_TS, isr);
}

void ts_close(void) {
    irq_detach(pISR_TS, BIT_TS);
}
