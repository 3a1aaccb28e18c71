// The image's entry point: the boot monitor enters here, in supervisor mode with the mode
// stacks set up (the link map puts it first, so a raw image starts with it too).
#include "proyecto.h"

int main(void) { meter_main(); }
