// The built-in 8 x 16 font: 256 glyphs of 16 bytes, row 0 first, bit 7 the leftmost column.
#pragma once

#include "common_types.h"

extern const uint8 font[256 * 16];

// The rows some glyph inks: rows before font_ink_rows.first and after font_ink_rows.last are
// blank in every glyph, so a line of text is white there whatever it says (the text routines
// fill those rows as one band). Worked out from the table when it is compiled.
struct font_ink_rows_t {
    uint8 first, last;
};
extern const font_ink_rows_t font_ink_rows;
