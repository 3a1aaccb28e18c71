// Placeholder bodies until this module is built.
#include "proyecto.h"

void clockTask(void) {}
void isr_tick(void) {}
