// Placeholder bodies until this module is built.
#include "proyecto.h"

void ticketPrinterTask(void) {}
void show_price_uart0(uint16) {}
