// The built-in 8 x 16 font: 256 glyphs of 16 bytes, row 0 first, bit 7 the leftmost column.
#pragma once

#include "common_types.h"

extern const uint8 font[256 * 16];
