// The C polls and delays as Thumb code at -O2 (the build gives this file -mthumb -O2).
#define NAME(f) f##_O2
#include "delays.inc"
