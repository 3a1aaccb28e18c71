// A board image that runs only the three device tasks of the meter, with the real start-up
// of the input devices (the on-screen calibration included), and reports on UART0 what
// they post:
//   "ready"                    the calibration has passed
//   "touch #N X Y after S s"   the N-th press, posted S whole seconds after the reporter's
//                              previous run (a held press keeps every task waiting)
//   "coin #N C"                the N-th coin, C cents
// Each coin becomes an order to the coin mover: 100 and 50 cents accept (A), 20 and 10
// return (d).
#include "kernelcoop.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
#include "proyecto.h"
#include "rtc.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"

namespace {

volatile uint32 ticks128;  // RTC ticks, 128 a second
uint32 last_run;
uint32 touches;
uint32 coins;

void IRQ_HANDLER isr_uptime() {
    ticks128 = ticks128 + 1;
    I_ISPC = BIT_TICK;
}

void reporter() {
    uint32 now = ticks128;
    if (tsPressedMsg.flag) {
        tsPressedMsg.flag = FALSE;
        uart0_puts("touch #");
        uart0_putint(static_cast<int32>(++touches));
        uart0_putchar(' ');
        uart0_putint(tsPressedMsg.x);
        uart0_putchar(' ');
        uart0_putint(tsPressedMsg.y);
        uart0_puts(" after ");
        uart0_putint(static_cast<int32>((now - last_run) / 128));
        uart0_puts(" s\n");
    }
    if (coinAcceptorMsg.flag) {
        coinAcceptorMsg.flag = FALSE;
        uart0_puts("coin #");
        uart0_putint(static_cast<int32>(++coins));
        uart0_putchar(' ');
        uart0_putint(coinAcceptorMsg.cents);
        uart0_putchar('\n');
        coinsMoverMsg.accept = coinAcceptorMsg.cents >= 50 ? TRUE : FALSE;
        coinsMoverMsg.flag = TRUE;
    }
    last_run = now;
}

}  // namespace

int main(void) {
    sys_init();
    leds_init();
    segs_init();
    uart0_init();
    rtc_init();
    timers_init();
    keypad_init();
    lcd_init();
    ts_init();
    lcd_on();
    ts_on();
    uart0_puts("ready\n");

    rtc_open(isr_uptime, 0);
    scheduler_init();
    create_task(tsScanTask, 5);
    create_task(coinsAcceptorTask, 5);
    create_task(reporter, 10);
    create_task(coinsMoverTask, 10);
    timer0_open_tick(scheduler, TICKS_PER_SEC);
    for (;;) {
        sleep();
        dispacher();
    }
}
