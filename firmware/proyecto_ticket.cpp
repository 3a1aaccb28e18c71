// Ticket printer: one ticket per accepted sale, as plain text on the console (UART0), in the
// language the customer chose. The dialogue fills parking_space, the space's end_time (the
// end of the stay and the date of the sale), payment and change, then raises
// printTicketFlag; this task runs after it in the same dispatcher walk, prints the whole
// ticket in one run and lowers the flag.
//
// The date printed is the sale's, from the space, not rtc_time: the clock task runs between
// the sale and this task and, for a sale in the last moments before midnight, already holds
// the next day.
#include "proyecto.h"

#include "uart.h"

namespace {

// Two characters always: the tens, then the units, each as a one-digit number.
void put_two_digits(uint8 value) {
    split_two_digits(value);
    uart0_putint(dig2);
    uart0_putint(dig1);
}

}  // namespace

void show_price_uart0(uint16 price) {
    uint16 euros = static_cast<uint16>(price / 100);
    uint16 centimos = static_cast<uint16>(price % 100);
    uart0_putint(euros);
    uart0_puts(",");
    if (centimos <= 9) uart0_putint(0);
    uart0_putint(centimos);
    uart0_puts(" euros");
}

namespace {

// The ticket of the last sale, then the flag lowered. Out of line, so that a run with no
// ticket to print (nearly every run) returns at once, without this one's frame.
__attribute__((noinline)) void print_ticket(void) {
    const rtc_time_t& end = parking[parking_space - 1].end_time;
    // An hour of 24 or more is that hour of the next day.
    uint8 end_hour = end.hour > 23 ? static_cast<uint8>(end.hour - 24) : end.hour;

    uart0_puts("\n- - - - - - - - - - - - - - - - - - - - - - - - - -\n");
    uart0_puts(current_language->space_m);
    uart0_putint(parking_space);
    uart0_puts("\n");
    uart0_puts(current_language->end_of_parking_m);
    uart0_puts("\n");
    uart0_puts(getwday(end.wday));
    uart0_puts(" ,");
    put_two_digits(end.mday);
    uart0_puts("/");
    put_two_digits(end.mon);
    uart0_puts("/");
    put_two_digits(end.year);
    uart0_puts(" ");
    put_two_digits(end_hour);
    uart0_puts(":");
    put_two_digits(end.min);
    uart0_puts("\n");
    uart0_puts(current_language->payment_m);
    show_price_uart0(payment);
    uart0_puts("\n");
    uart0_puts(current_language->change_m);
    show_price_uart0(change);
    uart0_puts("\n");
    uart0_puts(current_language->cost_m);
    show_price_uart0(static_cast<uint16>(payment - change));
    uart0_puts("\n");

    printTicketFlag = FALSE;
}

}  // namespace

void ticketPrinterTask(void) {
    if (printTicketFlag) print_ticket();
}
