// The C polls and delays as Thumb code at -Os (the build gives this file -mthumb -Os).
#define NAME(f) f##_Os
#include "delays.inc"
