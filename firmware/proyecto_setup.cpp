// Placeholder bodies until this module is built.
#include "proyecto.h"

void setup(void) {}
void system_configuration(void) {}
