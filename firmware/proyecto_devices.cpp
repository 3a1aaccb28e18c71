// Placeholder bodies until this module is built.
#include "proyecto.h"

void tsScanTask(void) {}
void coinsAcceptorTask(void) {}
void coinsMoverTask(void) {}
