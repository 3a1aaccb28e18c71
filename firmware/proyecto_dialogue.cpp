// Placeholder bodies until this module is built.
#include "proyecto.h"

void mainTask(void) {}
