// Entry point of the meter and the application's shared state.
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

constinit const strings_t* current_language = &spanish;

array_parking parking;
array_days week;
rtc_time_t rtc_time;
volatile uint8 n_places;
volatile uint8 parking_space;
volatile uint16 rate_x_min;
volatile uint16 min_time;
volatile uint16 max_time;
volatile uint8 dig1;
volatile uint8 dig2;
volatile uint16 payment;
volatile uint16 change;
mbox1 coinAcceptorMsg;
mbox2 tsPressedMsg;
mbox3 coinsMoverMsg;
boolean printTicketFlag;
volatile boolean flag;

#if defined(HOST_BUILD)
int meter_main(void)
#else
int main(void)
#endif
{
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

    for (;;) {
        sleep();
        dispacher();
    }
}
