// The built-in 8 x 16 font: 256 glyphs of 16 bytes, row 0 first, bit 7 the leftmost column.
#pragma once

#include "common_types.h"

// Word-aligned, so that the text routines can read a glyph's rows four at a time.
alignas(4) extern const uint8 font[256 * 16];

// The rows some glyph inks: rows before font_ink_rows.first and after font_ink_rows.last are
// blank in every glyph, so a line of text is white there whatever it says (the text routines
// fill those rows as one band). A constant, so that the drawing can be laid out for them when
// it is compiled; font8x16.cpp checks it against the table (it fails to compile otherwise).
struct font_ink_rows_t {
    uint8 first, last;
};
inline constexpr font_ink_rows_t font_ink_rows = {2, 13};

// The ink rows few glyphs ink (at most a tenth of them; bit r for row r): the text routines
// check these rows of a line for ink before looking its glyphs up. A speed choice only (any
// rows drawn either way are the same); font8x16.cpp checks it against the table.
inline constexpr uint32 font_sparse_rows = (1u << 2) | (1u << 12) | (1u << 13);
