// Placeholder bodies until this module is built.
#include "font8x16.h"

constinit const uint8 font[256 * 16] = {};
