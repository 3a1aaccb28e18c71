// Entry point of the meter: the start-up sequence, then sleep and dispatch for ever.
#include "proyecto.h"

#include "adc.h"
#include "kernelcoop.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
#include "rtc.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"

void meter_main(void) {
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
    setup();

    scheduler_init();
    // Producers of each mailbox come before its consumers, so a message posted in a walk
    // where its consumer is also due is taken up in that same walk.
    create_task(tsScanTask, 5);
    create_task(coinsAcceptorTask, 5);
    create_task(mainTask, 10);
    create_task(coinsMoverTask, 10);
    create_task(clockTask, 10);
    create_task(ticketPrinterTask, 10);
    timer0_open_tick(scheduler, TICKS_PER_SEC);

    // The dispatcher runs the tasks marked since its last walk; after a wake-up that marked
    // none it would return at once, so it is called only when there are some.
    for (;;) {
        sleep();
        if (tasks_due()) dispacher();
    }
}
