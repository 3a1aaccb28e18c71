// The application's shared state: zero at load, except the active language.
#include "proyecto.h"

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
