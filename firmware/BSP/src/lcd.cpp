// The S3C44B0X LCD controller driving the board's 320 x 240 panel in 16-level grey, and
// drawing into the frame buffer it refreshes from by DMA.
//
// Pixel format: 4 bits a pixel, 0 white .. 15 black; byte y * 160 + x / 2 holds pixels x
// and x + 1 of row y, the even (left) one in the high nibble. With the controller's byte
// swap on, it shows the bytes in ascending address order, each high nibble first.
//
// lcd_putpixel is the one place that defines a pixel write: it drops pixels off the screen
// (callers do draw a width-2 line at x = 319 and double-size text at x = 0) and keeps a
// colour to its four bits, so nothing outside lcd_buffer and no neighbouring pixel can
// ever be touched. The faster routines below clip to the screen first and then write
// whole bytes, half-words, words and (on the board) eight-word blocks; they leave exactly
// the buffer that drawing pixel by pixel would.
//
// Speed: the meter's tasks share the CPU, so a screen must be drawn in a few tens of
// thousands of instructions and cycles. On the board's 16-bit SDRAM, with the cache off,
// loads and stores are the dear part (a word stored alone costs 10 cycles, one more of a
// store-multiple 2). A glyph row of normal size is one 32-bit word of the buffer (eight
// pixels), looked up in a table in the buffer's byte order. Strings are drawn up to four
// normal cells (two double ones) at a time, a buffer row across them at a time: where cells
// meet their bytes make whole words, written together in one store-multiple, and only the
// two ends of a row share a word with what lies around the text. The rows that no glyph of
// the font inks are stored white without a look-up. Normal strings in black (as every
// screen draws them) read each glyph's rows a word (four rows) at a time from the
// word-aligned font, and store the rows few glyphs ink white where no cell of the chunk
// inks them; normal text in another colour is drawn a cell at a time. A lone cell is
// written with one store for each buffer word it touches; cells that reach past an edge
// take the general nibble stream instead. Tables and stores assume a little-endian CPU, as
// the board's is.
#include "lcd.h"

#include "font8x16.h"
#include "numtext.h"
#include "s3c44b0x.h"

LCD_BUFFER_PLACEMENT uint8 lcd_buffer[LCD_BUFFER_SIZE];

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the tables are in the buffer's little-endian byte order");

constexpr uint32 ROW_BYTES = LCD_WIDTH / 2;
constexpr uint32 ROW_WORDS = ROW_BYTES / 4;
static_assert(ROW_BYTES % 4 == 0, "every row starts on a word");

uint8 state = OFF;

typedef uint32 __attribute__((may_alias)) word_t;
typedef uint16 __attribute__((may_alias)) half_t;

inline uint32 buffer_address() { return static_cast<uint32>(reinterpret_cast<uintptr_t>(lcd_buffer)); }

// Stores v in n words from w (4-byte aligned). On the board, eight words a store (STM) and
// four such stores a pass, the fewest instructions and bus cycles the ARM7 has for a fill.
__attribute__((always_inline)) inline void fill_words(word_t* w, uint32 n, uint32 v) {
#if defined(__arm__)
    if (n >= 8) {
        uint32 blocks = n / 8, odd;
        n %= 8;
        asm volatile(
            "mov r2, %[v]\n\t"
            "mov r3, %[v]\n\t"
            "mov r4, %[v]\n\t"
            "mov r5, %[v]\n\t"
            "mov r6, %[v]\n\t"
            "mov r7, %[v]\n\t"
            "mov r8, %[v]\n\t"
            "mov r12, %[v]\n\t"
            "ands %[odd], %[blocks], #3\n\t"  // the blocks beyond a multiple of four, first
            "1:\n\t"
            "beq 2f\n\t"
            "stmia %[w]!, {r2-r8, r12}\n\t"
            "subs %[odd], %[odd], #1\n\t"
            "b 1b\n"
            "2:\n\t"
            "movs %[blocks], %[blocks], lsr #2\n\t"
            "beq 4f\n"
            "3:\n\t"
            "stmia %[w]!, {r2-r8, r12}\n\t"
            "stmia %[w]!, {r2-r8, r12}\n\t"
            "stmia %[w]!, {r2-r8, r12}\n\t"
            "stmia %[w]!, {r2-r8, r12}\n\t"
            "subs %[blocks], %[blocks], #1\n\t"
            "bne 3b\n"
            "4:"
            : [w] "+r"(w), [blocks] "+r"(blocks), [odd] "=&r"(odd)
            : [v] "r"(v)
            : "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r12", "cc", "memory");
    }
#endif
    for (; n != 0; --n) *w++ = v;
}

// Stores `both` (a colour in every nibble) in n bytes from p: bytes up to a word boundary,
// then words, then the bytes left. Kept out of line: the block fill needs eight registers.
__attribute__((noinline)) void fill_bytes(uint8* p, uint32 n, uint32 both) {
    for (; n != 0 && (reinterpret_cast<uintptr_t>(p) & 3u); --n) *p++ = static_cast<uint8>(both);
    const uint32 words = n / 4;
    fill_words(reinterpret_cast<word_t*>(p), words, both);
    p += 4 * words;
    for (n %= 4; n != 0; --n) *p++ = static_cast<uint8>(both);
}

// Applies op to the byte at p and at the same place in each of the rows - 1 rows below it,
// four rows a pass: on the board a taken branch costs about as much as a store, so the
// loop's own cost is spread over four rows.
template <typename Op>
__attribute__((always_inline)) inline void down_rows(uint8* p, uint32 rows, Op op) {
    for (; rows >= 4; rows -= 4, p += 4 * ROW_BYTES) {
        op(p);
        op(p + ROW_BYTES);
        op(p + 2 * ROW_BYTES);
        op(p + 3 * ROW_BYTES);
    }
    for (; rows != 0; --rows, p += ROW_BYTES) op(p);
}

// Fills pixels xl .. xr (inclusive, on the screen, xl <= xr) of rows y0 .. y1 (on the
// screen, y0 <= y1) with c (0..15). Which bytes a row needs depends only on xl and xr, so
// it is worked out once for all the rows.
void fill_rect(uint32 xl, uint32 xr, uint32 y0, uint32 y1, uint8 c) {
    const bool head = xl & 1u;     // a lone left pixel in a low nibble
    const bool tail = !(xr & 1u);  // a lone right pixel in a high nibble
    const uint32 hb = xl / 2, tb = xr / 2;
    // Whole bytes [first, last): the bytes between the lone nibbles.
    const uint32 first = head ? hb + 1 : hb;
    const uint32 last = tail ? tb : tb + 1;
    const uint32 hv = c, tv = static_cast<uint32>(c) << 4;
    uint8* row = &lcd_buffer[y0 * ROW_BYTES];
    uint8* const end = row + (y1 + 1 - y0) * ROW_BYTES;
    if (first >= last) {
        // One or two pixels wide (a vertical line): lone nibbles only, a loop for each case.
        const uint32 rows = y1 + 1 - y0;
        if (head && tail && (hb & 1u) == 0) {
            // Both nibbles in one half-word (a two-pixel line from an odd column): one
            // read-modify-write a row.
            const uint32 v = hv | (tv << 8);
            down_rows(row + hb, rows, [v](uint8* p) {
                half_t* h = reinterpret_cast<half_t*>(p);
                *h = static_cast<uint16>((*h & 0x0FF0u) | v);
            });
        } else if (head && tail) {  // the two bytes hb and tb = hb + 1
            down_rows(row + hb, rows, [hv, tv](uint8* p) {
                p[0] = static_cast<uint8>((p[0] & 0xF0u) | hv);
                p[1] = static_cast<uint8>((p[1] & 0x0Fu) | tv);
            });
        } else if (head) {
            down_rows(row + hb, rows, [hv](uint8* p) { *p = static_cast<uint8>((*p & 0xF0u) | hv); });
        } else {
            down_rows(row + tb, rows, [tv](uint8* p) { *p = static_cast<uint8>((*p & 0x0Fu) | tv); });
        }
        return;
    }
    const uint32 both = c * 0x11111111u;
    for (; row != end; row += ROW_BYTES) {
        if (head) row[hb] = static_cast<uint8>((row[hb] & 0xF0u) | hv);
        if (tail) row[tb] = static_cast<uint8>((row[tb] & 0x0Fu) | tv);
        fill_bytes(row + first, last - first, both);
    }
}

// A row of a character cell as a stream of up to 16 pixels, four bits each, the leftmost
// pixel in the top nibble: written byte by byte instead of pixel by pixel. The general
// path, for cells that reach past an edge of the screen.
// Columns before 0 and from LCD_WIDTH on are dropped, as are rows past the bottom.
void put_stream(int32 x0, uint32 y, uint64 stream, uint32 n) {
    if (y >= LCD_HEIGHT) return;
    if (x0 < 0) {
        const uint32 skip = static_cast<uint32>(-x0);
        if (skip >= n) return;
        stream <<= 4 * skip;
        n -= skip;
        x0 = 0;
    }
    const uint32 x = static_cast<uint32>(x0);
    if (x >= LCD_WIDTH) return;
    if (x + n > LCD_WIDTH) n = LCD_WIDTH - x;
    uint8* p = &lcd_buffer[y * ROW_BYTES + x / 2];
    if (x & 1u) {  // starts on the low nibble of a byte
        *p = static_cast<uint8>((*p & 0xF0u) | (stream >> 60));
        ++p;
        stream <<= 4;
        --n;
    }
    for (; n >= 2; n -= 2, stream <<= 8) *p++ = static_cast<uint8>(stream >> 56);
    if (n == 1) *p = static_cast<uint8>((*p & 0x0Fu) | ((stream >> 56) & 0xF0u));  // ends on a high nibble
}

// Four glyph bits, leftmost in bit 3, as four bytes of 0xFF or 0x00 (one double-width pixel
// each), leftmost in the top byte.
constexpr uint32 widen(uint32 bits4) {
    uint32 w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | (((bits4 >> i) & 1u) ? 0xFFu : 0u);
    return w;
}
constexpr uint32 kWide[16] = {widen(0),  widen(1),  widen(2),  widen(3),  widen(4),  widen(5),
                              widen(6),  widen(7),  widen(8),  widen(9),  widen(10), widen(11),
                              widen(12), widen(13), widen(14), widen(15)};

// Glyph pixel i of a row's bits (0 the leftmost) as a nibble of 0xF or 0x0.
constexpr uint32 ink(uint32 bits, int i) { return ((bits >> (7 - i)) & 1u) ? 0xFu : 0u; }
// A byte of the buffer from its left and right pixel.
constexpr uint32 pair(uint32 left, uint32 right) { return (left << 4) | right; }
// Four buffer bytes as the little-endian word that holds them.
constexpr uint32 le(uint32 b0, uint32 b1, uint32 b2, uint32 b3) { return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24); }

// The glyph row tables, by the row's bits, as words in the buffer's byte order (ink 0xF):
//  even  a normal row from an even column: [g0 g1][g2 g3][g4 g5][g6 g7]
//  odd   a normal row from an odd column, its first byte holding both end pixels, to be
//        merged with the bytes around it: [g7 g0][g1 g2][g3 g4][g5 g6]
//  dodd  a double row from an odd column, as two words: [0 g0][g0 g1][g1 g2][g2 g3] and
//        [g3 g4][g4 g5][g5 g6][g6 g7] (the first byte's high nibble is the pixel before the
//        cell; its last pixel g7 goes into the byte after it: end_pixel)
//  deven a double row from an even column, two words: [g0 g0] .. [g3 g3], [g4 g4] .. [g7 g7]
struct GlyphTables {
    uint32 even[256];
    uint32 odd[256];
    uint32 dodd[256][2];
    uint32 deven[256][2];
    constexpr GlyphTables() : even(), odd(), dodd(), deven() {
        for (uint32 b = 0; b < 256; ++b) {
            uint32 g[8] = {};
            for (int i = 0; i < 8; ++i) g[i] = ink(b, i);
            even[b] = le(pair(g[0], g[1]), pair(g[2], g[3]), pair(g[4], g[5]), pair(g[6], g[7]));
            odd[b] = le(pair(g[7], g[0]), pair(g[1], g[2]), pair(g[3], g[4]), pair(g[5], g[6]));
            dodd[b][0] = le(pair(0, g[0]), pair(g[0], g[1]), pair(g[1], g[2]), pair(g[2], g[3]));
            dodd[b][1] = le(pair(g[3], g[4]), pair(g[4], g[5]), pair(g[5], g[6]), pair(g[6], g[7]));
            deven[b][0] = le(pair(g[0], g[0]), pair(g[1], g[1]), pair(g[2], g[2]), pair(g[3], g[3]));
            deven[b][1] = le(pair(g[4], g[4]), pair(g[5], g[5]), pair(g[6], g[6]), pair(g[7], g[7]));
        }
    }
};
constexpr GlyphTables kGlyph;

// A byte string of a glyph row, as up to three words s0, s1, s2 in the buffer's byte order,
// placed A bytes into its first word: word j of the result.
template <unsigned A>
constexpr uint32 place(uint32 prev, uint32 cur) {
    if constexpr (A == 0) return cur;
    else return (cur << (8 * A)) | (prev >> (32 - 8 * A));
}

// Writes the bits of v that M selects into word w, keeping the rest: a whole word, a lone
// aligned half-word or byte with a store of its width, else one read-modify-write. One store
// a word whatever the mix (a store is the dear part, on the board's 16-bit bus and in the
// simulator alike).
template <uint32 M>
inline void put_word(word_t* w, uint32 v) {
    if constexpr (M == 0) {
    } else if constexpr (M == 0xFFFFFFFFu) {
        *w = v;
    } else if constexpr (M == 0x0000FFFFu || M == 0xFFFF0000u) {
        constexpr unsigned at = M == 0x0000FFFFu ? 0 : 1;
        reinterpret_cast<half_t*>(w)[at] = static_cast<uint16>(v >> (16 * at));
    } else if constexpr (M == 0xFFu || M == 0xFF00u || M == 0xFF0000u || M == 0xFF000000u) {
        constexpr unsigned at = M == 0xFFu ? 0 : M == 0xFF00u ? 1 : M == 0xFF0000u ? 2 : 3;
        reinterpret_cast<uint8*>(w)[at] = static_cast<uint8>(v >> (8 * at));
    } else {
        *w = (*w & ~M) | (v & M);
    }
}

// One buffer row of a glyph row: the string s0, s1, s2 under masks M0, M1, M2 (the bits it
// writes) at byte A of word w. The strings are at most nine bytes, so they end in w[2].
template <unsigned A, uint32 M0, uint32 M1, uint32 M2>
inline void put_row(word_t* w, uint32 s0, uint32 s1, uint32 s2) {
    static_assert(place<A>(M2, 0) == 0, "nothing past the third word");
    put_word<place<A>(0, M0)>(w, place<A>(0, s0));
    put_word<place<A>(M0, M1)>(w + 1, place<A>(s0, s1));
    put_word<place<A>(M1, M2)>(w + 2, place<A>(s1, s2));
}

// A whole normal cell on the screen, 16 rows from byte A of word w, ink cc (the colour in
// every nibble), from an even or an odd column. From an odd column the row's first byte
// holds both end pixels (the table's layout): its low nibble goes to the first byte, its
// high nibble to the fifth.
template <unsigned A, bool Odd>
void cell_rows(word_t* w, const uint8* g, uint32 cc) {
#pragma GCC unroll 4
    for (const uint8* end = g + 16; g != end; ++g, w += ROW_BYTES / 4) {
        if constexpr (Odd) {
            const uint32 v = kGlyph.odd[*g] & cc;
            put_row<A, 0xFFFFFF0Fu, 0xF0u, 0>(w, v, v, 0);
        } else {
            put_row<A, 0xFFFFFFFFu, 0, 0>(w, kGlyph.even[*g] & cc, 0, 0);
        }
    }
}

// The N words v[0..N) at p .. p + N - 1 (After: at p + 1 .. p + N): on the board one
// store-multiple (N + 4 bus cycles and a fetch on the 16-bit bus, where single stores take
// 10 cycles each); After stores by STMIB, so that a row's part-words and whole words share
// one base register.
template <unsigned N, bool After = false>
__attribute__((always_inline)) inline void store_words(word_t* p, const uint32 (&v)[N]) {
#if defined(__arm__)
    if constexpr (N == 1) {
        p[After ? 1 : 0] = v[0];
    } else if constexpr (N == 2) {
        register uint32 r4 asm("r4") = v[0];
        register uint32 r5 asm("r5") = v[1];
        if constexpr (After) asm volatile("stmib %0, {%1, %2}" : : "r"(p), "r"(r4), "r"(r5) : "memory");
        else asm volatile("stmia %0, {%1, %2}" : : "r"(p), "r"(r4), "r"(r5) : "memory");
    } else if constexpr (N == 3) {
        register uint32 r4 asm("r4") = v[0];
        register uint32 r5 asm("r5") = v[1];
        register uint32 r6 asm("r6") = v[2];
        if constexpr (After) asm volatile("stmib %0, {%1, %2, %3}" : : "r"(p), "r"(r4), "r"(r5), "r"(r6) : "memory");
        else asm volatile("stmia %0, {%1, %2, %3}" : : "r"(p), "r"(r4), "r"(r5), "r"(r6) : "memory");
    } else {
        static_assert(N == 4, "one to four words");
        register uint32 r4 asm("r4") = v[0];
        register uint32 r5 asm("r5") = v[1];
        register uint32 r6 asm("r6") = v[2];
        register uint32 r7 asm("r7") = v[3];
        if constexpr (After)
            asm volatile("stmib %0, {%1, %2, %3, %4}" : : "r"(p), "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory");
        else
            asm volatile("stmia %0, {%1, %2, %3, %4}" : : "r"(p), "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory");
    }
#else
    for (unsigned i = 0; i < N; ++i) p[i + (After ? 1 : 0)] = v[i];
#endif
}

// One buffer row of N normal cells from an even column, byte A of word w (c: each cell's
// glyph row, the `even` table's word): one store of the whole words and, when A is not 0, a
// part-word at each end (a chunk that follows another completes the word they share).
template <unsigned A, unsigned N>
__attribute__((always_inline)) inline void even_row(word_t* w, const uint32 (&c)[N]) {
    if constexpr (A == 0) {
        store_words<N>(w, c);
    } else {
        uint32 mid[N - 1];
#pragma GCC unroll 4
        for (unsigned i = 0; i + 1 < N; ++i) mid[i] = place<A>(c[i], c[i + 1]);
        put_word<place<A>(0, 0xFFFFFFFFu)>(w, place<A>(0, c[0]));
        store_words<N - 1, true>(w, mid);
        put_word<place<A>(0xFFFFFFFFu, 0)>(w + N, place<A>(c[N - 1], 0));
    }
}

// The same from an odd column (o: the `odd` table's words): each cell's word begins with a
// byte that holds the pixel before the cell (kept, or the cell before's last pixel) and the
// cell's first; one byte more, its high nibble the last cell's last pixel, ends the row.
template <unsigned A, unsigned N>
__attribute__((always_inline)) inline void odd_row(word_t* w, const uint32 (&o)[N]) {
    constexpr uint32 FIRST = (0xFFFFFFFFu << (8 * A)) & ~(0xF0u << (8 * A));
    constexpr uint32 LAST = (A ? 0xFFFFFFFFu >> (32 - 8 * A) : 0u) | (0xF0u << (8 * A));
    uint32 u[N];
    u[0] = o[0];
#pragma GCC unroll 4
    for (unsigned i = 1; i < N; ++i) u[i] = (o[i] & ~0xF0u) | (o[i - 1] & 0xF0u);
    const uint32 tail = o[N - 1] & 0xF0u;
    put_word<FIRST>(w, place<A>(0, u[0]));
    uint32 mid[N - 1];
#pragma GCC unroll 4
    for (unsigned i = 1; i < N; ++i) mid[i - 1] = place<A>(u[i - 1], u[i]);
    store_words<N - 1, true>(w, mid);
    put_word<LAST>(w + N, place<A>(u[N - 1], tail));
}

template <unsigned A, bool Odd, unsigned N>
__attribute__((always_inline)) inline void cells_row(word_t* w, const uint32 (&c)[N]) {
    if constexpr (N == 1) {
        // A lone cell: as cell_rows stores it.
        if constexpr (Odd) put_row<A, 0xFFFFFF0Fu, 0xF0u, 0>(w, c[0], c[0], 0);
        else put_row<A, 0xFFFFFFFFu, 0, 0>(w, c[0], 0, 0);
    } else if constexpr (Odd) {
        odd_row<A, N>(w, c);
    } else {
        even_row<A, N>(w, c);
    }
}

// Row 4k + J of a glyph, byte J of the glyph's word k, as its `table` word: one AND and the
// load, which scales the index itself (the compiler would shift and mask: two instructions).
template <unsigned J>
__attribute__((always_inline)) inline uint32 glyph_row(const uint32* table, uint32 rows) {
    if constexpr (J == 0) {
        return table[rows & 0xFFu];
    } else if constexpr (J == 3) {
        return table[rows >> 24];
    } else {
        uint32 m;
#if defined(__arm__)
        asm("and %0, %1, %2" : "=r"(m) : "r"(rows), "I"(0xFFu << (8 * J)));
#else
        m = rows & (0xFFu << (8 * J));
#endif
        return *reinterpret_cast<const word_t*>(reinterpret_cast<const uint8*>(table) + (m >> (8 * J - 2)));
    }
}

// Glyph rows 4k + J .. 4k + E (bytes J .. E of the cells' glyph words `rows`, J <= E <= 3) of
// N normal cells side by side, drawn from the buffer row at w on.
template <unsigned A, bool Odd, unsigned N, unsigned J, unsigned E>
__attribute__((always_inline)) inline void group_rows(word_t* w, const uint32 (&rows)[N], const uint32* table) {
    uint32 c[N];
#pragma GCC unroll 4
    for (unsigned i = 0; i < N; ++i) c[i] = glyph_row<J>(table, rows[i]);
    cells_row<A, Odd, N>(w, c);
    if constexpr (J < E) group_rows<A, Odd, N, J + 1, E>(w + ROW_WORDS, rows, table);
}

// Glyph rows R .. E (within one glyph word) of N cells from the buffer row at w, `any` the
// OR of the cells' words: a row few glyphs ink (font_sparse_rows) is first checked for ink,
// and stored white without the look-ups where no cell inks it; the check's branch is taken
// only where some cell does.
template <unsigned A, bool Odd, unsigned N, unsigned R, unsigned E>
__attribute__((always_inline)) inline void sparse_rows(word_t* w, const uint32 (&rows)[N], uint32 any,
                                                       const uint32* table) {
    constexpr unsigned J = R % 4;
    if constexpr (((font_sparse_rows >> R) & 1u) == 0) {
        group_rows<A, Odd, N, J, J>(w, rows, table);
    } else if (__builtin_expect((any & (0xFFu << (8 * J))) != 0, 0)) {
        group_rows<A, Odd, N, J, J>(w, rows, table);
    } else {
        constexpr uint32 white[N] = {};
        cells_row<A, Odd, N>(w, white);
    }
    if constexpr (R < E) sparse_rows<A, Odd, N, R + 1, E>(w + ROW_WORDS, rows, any, table);
}

// The rows some glyph inks of N cells, from row R on (the cells' top row at w): each cell's
// glyph word (four rows) read once, the rows it holds drawn from it. Unrolled: in a loop the
// compiler runs out of registers for the cells' glyph pointers and words.
// The glyph words from R / 4 on that the ink rows fill wholly and that hold no row few glyphs ink.
constexpr unsigned full_words(unsigned R) {
    unsigned n = 0;
    for (; R % 4 == 0 && R + 3 <= font_ink_rows.last && ((font_sparse_rows >> R) & 0xFu) == 0; R += 4) ++n;
    return n;
}

template <unsigned A, bool Odd, unsigned N, unsigned R = font_ink_rows.first>
__attribute__((always_inline)) inline void ink_rows(word_t* w, const word_t* const (&g)[N], const uint32* table) {
    constexpr unsigned L = font_ink_rows.last;
    constexpr unsigned K = full_words(R);
    if constexpr (Odd && K >= 2) {
        // From an odd column, such words drawn in a loop: their rows take twice the code.
        word_t* o = w + R * ROW_WORDS;
        for (unsigned k = R / 4; k != R / 4 + K; ++k, o += 4 * ROW_WORDS) {
            uint32 rows[N];
#pragma GCC unroll 4
            for (unsigned i = 0; i < N; ++i) rows[i] = g[i][k];
            group_rows<A, Odd, N, 0, 3>(o, rows, table);
        }
        ink_rows<A, Odd, N, R + 4 * K>(w, g, table);
    } else if constexpr (R <= L) {
        constexpr unsigned E = (R | 3u) < L ? (R | 3u) : L;  // the last ink row in this glyph word
        uint32 rows[N];
#pragma GCC unroll 4
        for (unsigned i = 0; i < N; ++i) rows[i] = g[i][R / 4];
        constexpr uint32 SPARSE = font_sparse_rows & (((2u << E) - 1) & ~((1u << R) - 1));
        if constexpr (SPARSE == 0) {
            group_rows<A, Odd, N, R % 4, E % 4>(w + R * ROW_WORDS, rows, table);
        } else {
            uint32 any = 0;
#pragma GCC unroll 4
            for (unsigned i = 0; i < N; ++i) any |= rows[i];
            sparse_rows<A, Odd, N, R, E>(w + R * ROW_WORDS, rows, any, table);
        }
        ink_rows<A, Odd, N, E + 1>(w, g, table);
    }
}

// N (1 to 4) normal cells side by side in BLACK (g: their glyphs), from byte A of word w,
// from an odd column or not: a buffer row at a time across them. Black needs no colour mask
// (the tables are in black); the glyphs' rows are read a word (four rows) at a time (the
// font is word-aligned); the rows no glyph inks are stored white without a look-up.
template <unsigned A, bool Odd, unsigned N>
__attribute__((always_inline)) inline void black_glyphs(word_t* w, const word_t* const (&g)[N]) {
    const uint32* const table = Odd ? kGlyph.odd : kGlyph.even;
    constexpr uint32 white[N] = {};
#pragma GCC unroll 16
    for (unsigned r = 0; r < font_ink_rows.first; ++r) cells_row<A, Odd, N>(w + r * ROW_WORDS, white);
    ink_rows<A, Odd, N>(w, g, table);
#pragma GCC unroll 16
    for (unsigned r = font_ink_rows.last + 1u; r < 16; ++r) cells_row<A, Odd, N>(w + r * ROW_WORDS, white);
}

inline const word_t* glyph_words(char ch) {
    return reinterpret_cast<const word_t*>(&font[static_cast<uint8>(ch) * 16u]);
}

// The cells of s[0..N) (2 to 4) in black.
template <unsigned A, bool Odd, unsigned N>
__attribute__((noinline)) void black_cells(word_t* w, const char* s) {
    const word_t* g[N];
#pragma GCC unroll 4
    for (unsigned i = 0; i < N; ++i) g[i] = glyph_words(s[i]);
    black_glyphs<A, Odd, N>(w, g);
}

// A lone cell in black, glyph g.
template <unsigned A, bool Odd>
__attribute__((noinline)) void black_cell(word_t* w, const word_t* g) {
    const word_t* const one[1] = {g};
    black_glyphs<A, Odd, 1>(w, one);
}

typedef void (*cell_fn)(word_t*, const uint8*, uint32);
// By the start column modulo 8: its byte's offset in a word and whether it is odd.
constexpr cell_fn kCell[8] = {cell_rows<0, false>, cell_rows<0, true>, cell_rows<1, false>, cell_rows<1, true>,
                              cell_rows<2, false>, cell_rows<2, true>, cell_rows<3, false>, cell_rows<3, true>};

// The cells of s that lie wholly on the screen (`fit` of them at most) in black, from byte A
// of word w, from an odd column or not: four at a time, then the two or three left as one
// chunk, a last lone cell on its own. Returns where it stopped in s.
template <unsigned A, bool Odd>
const char* black_string(word_t* w, const char* s, uint32 fit) {
    for (; fit >= 4 && s[0] != '\0' && s[1] != '\0' && s[2] != '\0' && s[3] != '\0'; s += 4, w += 4, fit -= 4)
        black_cells<A, Odd, 4>(w, s);
    // Fewer than four left on the screen or in s.
    if (fit == 0 || s[0] == '\0') return s;
    if (fit == 1 || s[1] == '\0') {
        black_cell<A, Odd>(w, glyph_words(*s));
        return s + 1;
    }
    if (fit == 2 || s[2] == '\0') {
        black_cells<A, Odd, 2>(w, s);
        return s + 2;
    }
    black_cells<A, Odd, 3>(w, s);
    return s + 3;
}

typedef const char* (*string_fn)(word_t*, const char*, uint32);
// By the start column modulo 8 (as kCell).
constexpr string_fn kBlackString[8] = {black_string<0, false>, black_string<0, true>, black_string<1, false>,
                                       black_string<1, true>,  black_string<2, false>, black_string<2, true>,
                                       black_string<3, false>, black_string<3, true>};

typedef void (*black_cell_fn)(word_t*, const word_t*);
// A lone cell in black, by the start column modulo 8 (as kCell).
constexpr black_cell_fn kBlackCell[8] = {black_cell<0, false>, black_cell<0, true>, black_cell<1, false>,
                                         black_cell<1, true>,  black_cell<2, false>, black_cell<2, true>,
                                         black_cell<3, false>, black_cell<3, true>};

constexpr uint32 MAX_CELLS = LCD_WIDTH / 8;

// A double cell's glyph row as the two buffer words it makes. Black ink needs no mask: the
// tables are in black.
template <bool Odd, bool Black>
struct X2Words {
    uint32 lo, hi;
    X2Words(uint8 bits, uint32 cc) {
        const uint32* t = Odd ? kGlyph.dodd[bits] : kGlyph.deven[bits];
        lo = Black ? t[0] : t[0] & cc;
        hi = Black ? t[1] : t[1] & cc;
    }
};

// From an odd column, a double cell's last pixel (the low nibble of its `hi` word's last
// byte) as the high nibble of the byte after the cell: the next cell's first, or the one
// after the run.
constexpr uint32 end_pixel(uint32 hi) { return (hi & 0x0F000000u) >> 20; }

// Two buffer rows of a run of double cells side by side, from glyph row r: where two cells
// meet, their bytes make whole words, so every word but the run's first and last is one
// plain store (no read-modify-write; two cells' four words one store-multiple), and each
// glyph row is made once for its two buffer rows. White: a row no glyph inks. g .. end:
// each cell's glyph (16 bytes), at least one, all on the screen, the run from byte A of
// word w, from an odd column or not.
//
// A buffer row is the string of the cells' words (from an odd column a cell's first byte
// takes its high nibble from the cell before, and one more byte ends the string: the last
// cell's end pixel), placed A bytes into word w.
template <unsigned A, bool Odd, bool Black, bool White>
__attribute__((always_inline)) inline void span_row(word_t* w, const uint8* const* g, const uint8* const* end, uint32 r, uint32 cc) {
    // What the first and the last word of a row take from the string: the first from byte
    // A on (from an odd column, not byte A's high nibble: the pixel before the run); the
    // last the bytes before A (and from an odd column byte A's high nibble).
    constexpr uint32 FIRST = (0xFFFFFFFFu << (8 * A)) & ~(Odd ? 0xF0u << (8 * A) : 0u);
    constexpr uint32 LAST = (A ? 0xFFFFFFFFu >> (32 - 8 * A) : 0u) | (Odd ? 0xF0u << (8 * A) : 0u);
    word_t* o = w;
    // The first cell: its first word shares a buffer word with what lies before the run.
    const X2Words<Odd, Black> first(White ? 0 : g[0][r], cc);
    put_word<FIRST>(o, place<A>(0, first.lo));
    put_word<FIRST>(o + ROW_WORDS, place<A>(0, first.lo));
    const uint32 out = place<A>(first.lo, first.hi);
    o[1] = out;
    o[1 + ROW_WORDS] = out;
    uint32 prev = first.hi;  // the string's last word: the bytes it carries into the next
    o += 2;
    const uint8* const* p = g + 1;
    // Two cells at a time: their four words in one store on each buffer row.
    for (; end - p >= 2; p += 2, o += 4) {
        const X2Words<Odd, Black> a(White ? 0 : p[0][r], cc), b(White ? 0 : p[1][r], cc);
        const uint32 ua = Odd ? a.lo | end_pixel(prev) : a.lo;
        const uint32 ub = Odd ? b.lo | end_pixel(a.hi) : b.lo;
        const uint32 words[4] = {place<A>(prev, ua), place<A>(ua, a.hi), place<A>(a.hi, ub), place<A>(ub, b.hi)};
        store_words<4>(o, words);
        store_words<4>(o + ROW_WORDS, words);
        prev = b.hi;
    }
    if (p != end) {
        const X2Words<Odd, Black> c(White ? 0 : (*p)[r], cc);
        const uint32 u = Odd ? c.lo | end_pixel(prev) : c.lo;
        const uint32 out0 = place<A>(prev, u), out1 = place<A>(u, c.hi);
        o[0] = out0;
        o[ROW_WORDS] = out0;
        o[1] = out1;
        o[1 + ROW_WORDS] = out1;
        prev = c.hi;
        o += 2;
    }
    if constexpr (LAST != 0) {
        const uint32 tail = place<A>(prev, Odd ? end_pixel(prev) : 0u);
        put_word<LAST>(o, tail);
        put_word<LAST>(o + ROW_WORDS, tail);
    }
}

// The whole run, glyph row by glyph row; the rows no glyph inks are white, stored without
// looking the glyphs up.
template <unsigned A, bool Odd, bool Black>
void span_rows(word_t* w, const uint8* const* g, uint32 n, uint32 cc) {
    constexpr unsigned STEP = 2 * ROW_WORDS;
    const font_ink_rows_t ink = font_ink_rows;
    const uint8* const* const end = g + n;
    uint32 r = 0;
    for (; r < ink.first; ++r, w += STEP) span_row<A, Odd, Black, true>(w, g, end, r, cc);
    for (; r <= ink.last; ++r, w += STEP) span_row<A, Odd, Black, false>(w, g, end, r, cc);
    for (; r < 16; ++r, w += STEP) span_row<A, Odd, Black, true>(w, g, end, r, cc);
}

typedef void (*span_fn)(word_t*, const uint8* const*, uint32, uint32);
// By BLACK or not, and by the start column modulo 8 (as kCell).
template <bool B>
constexpr span_fn kSpanX2[8] = {span_rows<0, false, B>, span_rows<0, true, B>, span_rows<1, false, B>,
                                span_rows<1, true, B>,  span_rows<2, false, B>, span_rows<2, true, B>,
                                span_rows<3, false, B>, span_rows<3, true, B>};

#if defined(__arm__)
// Black double-size runs on the board, by hand: the same words as span_rows<A, Odd, true>,
// scheduled for the ARM7 on the 16-bit SDRAM, where a load costs 7 or 8 cycles, a store 9
// or 10 and a store-multiple of n words 2n + 8: the glyph pointers of two cells in one
// load-multiple, each cell's two table words in one, two cells' four words in one store on
// each of their two buffer rows, and the rows no glyph inks (the bands above and below)
// stored with zeros. One routine for each start column modulo 8: A the byte in the word,
// ODD from an odd column.
//   r0 the run's first word (row y), r1 the cells' glyphs, r2 their number (at least one),
//   r3 the table (dodd from an odd column, else deven), [sp] the ink rows, first | last << 8.
// In the rows: r0 and lr the two buffer rows' next words, r1 the next glyph pointer, r2 the
// pairs left, r8 the string's last word (`prev` of span_row), r11 the glyph row, r4-r7 the
// words stored, r9, r10 and ip scratch. The frame: [sp] the glyph row's first buffer row,
// [sp, #4] the glyphs, [sp, #8] the pairs after the first cell, [sp, #12] one cell more or
// not, [sp, #16] the last ink row, [sp, #20] the whole words between a row's first and last.
asm(R"(
    .syntax unified
    .macro x2_keep_first reg, A, ODD   @ reg &= the bits of the first word the run leaves
    .if \A == 0
        and \reg, \reg, #0xF0
    .elseif \A == 1
        .if \ODD
            bic \reg, \reg, #0xFF000000
            bic \reg, \reg, #0x00FF0000
            bic \reg, \reg, #0x00000F00
        .else
            and \reg, \reg, #0xFF
        .endif
    .elseif \A == 2
        .if \ODD
            bic \reg, \reg, #0xFF000000
            bic \reg, \reg, #0x000F0000
        .else
            mov \reg, \reg, lsl #16
            mov \reg, \reg, lsr #16
        .endif
    .else
        .if \ODD
            bic \reg, \reg, #0x0F000000
        .else
            bic \reg, \reg, #0xFF000000
        .endif
    .endif
    .endm

    .macro x2_keep_last reg, A, ODD    @ reg &= the bits of the last word the run leaves
    .if \A == 0
        bic \reg, \reg, #0xF0
    .elseif \A == 1
        bic \reg, \reg, #0xFF
        .if \ODD
            bic \reg, \reg, #0xF000
        .endif
    .elseif \A == 2
        bic \reg, \reg, #0xFF
        bic \reg, \reg, #0xFF00
        .if \ODD
            bic \reg, \reg, #0xF00000
        .endif
    .else
        .if \ODD
            and \reg, \reg, #0x0F000000
        .else
            and \reg, \reg, #0xFF000000
        .endif
    .endif
    .endm

    .macro x2_run name, A, ODD, TW
    .set SA, 8 * \A
    .set SB, 32 - 8 * \A
    .type \name, %function
    .p2align 2
\name:
    push {r4-r11, lr}
    sub sp, sp, #24
    ldr ip, [sp, #60]
    str r1, [sp, #4]
    sub r4, r2, #1
    mov r5, r4, lsr #1
    str r5, [sp, #8]
    and r5, r4, #1
    str r5, [sp, #12]
    mov r5, ip, lsr #8
    str r5, [sp, #16]
    mov r5, r2, lsl #1
    sub r5, r5, #1
    str r5, [sp, #20]
    and r11, ip, #0xFF
    movs r1, r11, lsl #1        @ the band above: two buffer rows a glyph row
    blne 9f
10: @ an ink row: glyph row r11, buffer rows r0 and r0 + 160
    str r0, [sp]
    ldr r1, [sp, #4]
    add lr, r0, #160
    ldr ip, [r1], #4            @ the first cell
    ldrb ip, [ip, r11]
    .if \TW == 3
    add ip, ip, ip, lsl #1
    add ip, r3, ip, lsl #2
    ldmia ip, {r6, r7, r8}      @ its words placed; r8 what it carries into the next
    ldr r4, [r0]
    ldr r5, [lr]
    x2_keep_first r4, \A, \ODD
    x2_keep_first r5, \A, \ODD
    orr r4, r4, r6
    orr r5, r5, r6
    stmia r0!, {r4, r7}
    stmia lr!, {r5, r7}
    ldr ip, [sp, #8]
    cmp ip, #0
    beq 3f
1:  @ two cells, placed
    ldmia r1!, {r9, r10}
    ldrb r9, [r9, r11]
    ldrb r10, [r10, r11]
    add r9, r9, r9, lsl #1
    add r10, r10, r10, lsl #1
    add r9, r3, r9, lsl #2
    add r10, r3, r10, lsl #2
    ldmia r9, {r4, r5, r6}
    orr r4, r4, r8
    ldmia r10, {r2, r7, r8}
    orr r6, r6, r2
    stmia r0!, {r4-r7}
    stmia lr!, {r4-r7}
    subs ip, ip, #1
    bne 1b
    .else
    add ip, r3, ip, lsl #3
    ldmia ip, {r9, r10}
    .if \A == 0 && \ODD == 0
    stmia r0!, {r9, r10}
    stmia lr!, {r9, r10}
    .else
    ldr r4, [r0]
    ldr r5, [lr]
    x2_keep_first r4, \A, \ODD
    x2_keep_first r5, \A, \ODD
    orr r4, r4, r9, lsl #SA
    orr r5, r5, r9, lsl #SA
    str r4, [r0], #4
    str r5, [lr], #4
    .if \A
    mov r4, r9, lsr #SB
    orr r4, r4, r10, lsl #SA
    str r4, [r0], #4
    str r4, [lr], #4
    .else
    str r10, [r0], #4
    str r10, [lr], #4
    .endif
    .endif
    mov r8, r10
    ldr r2, [sp, #8]
    cmp r2, #0
    beq 3f
2:  @ two cells
    ldmia r1!, {r9, r10}
    ldrb r9, [r9, r11]
    ldrb r10, [r10, r11]
    .if \A
    add ip, r3, r10, lsl #3
    add r9, r3, r9, lsl #3
    ldmia r9, {r9, r10}
    .if \ODD
    and r4, r8, #0x0F000000
    orr r9, r9, r4, lsr #20
    .endif
    mov r4, r8, lsr #SB
    orr r4, r4, r9, lsl #SA
    mov r5, r9, lsr #SB
    orr r5, r5, r10, lsl #SA
    ldmia ip, {r6, r7}
    .if \ODD
    and ip, r10, #0x0F000000
    orr r6, r6, ip, lsr #20
    .endif
    mov r8, r7
    mov r7, r7, lsl #SA
    orr r7, r7, r6, lsr #SB
    mov r6, r6, lsl #SA
    orr r6, r6, r10, lsr #SB
    .else
    add r9, r3, r9, lsl #3
    add r10, r3, r10, lsl #3
    ldmia r9, {r4, r5}
    ldmia r10, {r6, r7}
    .if \ODD
    and ip, r8, #0x0F000000
    orr r4, r4, ip, lsr #20
    and ip, r5, #0x0F000000
    orr r6, r6, ip, lsr #20
    mov r8, r7
    .endif
    .endif
    stmia r0!, {r4-r7}
    stmia lr!, {r4-r7}
    subs r2, r2, #1
    bne 2b
    .endif
3:  ldr ip, [sp, #12]
    cmp ip, #0
    beq 4f
    ldr r9, [r1], #4            @ one cell more
    ldrb r9, [r9, r11]
    .if \TW == 3
    add r9, r9, r9, lsl #1
    add r9, r3, r9, lsl #2
    ldmia r9, {r4, r5, r6}
    orr r4, r4, r8
    mov r8, r6
    .else
    add r9, r3, r9, lsl #3
    .if \A
    ldmia r9, {r9, r10}
    .if \ODD
    and r4, r8, #0x0F000000
    orr r9, r9, r4, lsr #20
    .endif
    mov r4, r8, lsr #SB
    orr r4, r4, r9, lsl #SA
    mov r5, r9, lsr #SB
    orr r5, r5, r10, lsl #SA
    mov r8, r10
    .else
    ldmia r9, {r4, r5}
    .if \ODD
    and ip, r8, #0x0F000000
    orr r4, r4, ip, lsr #20
    mov r8, r5
    .endif
    .endif
    .endif
    stmia r0!, {r4, r5}
    stmia lr!, {r4, r5}
4:
    .if \A || \ODD              @ the last word: the string's end, the rest kept
    .if \TW == 3
    mov r4, r8                  @ what the last cell carries
    .elseif \ODD
    and r4, r8, #0x0F000000
    .if \A == 3
    mov r4, r4, lsl #4
    .else
    mov r4, r4, lsr #(20 - SA)
    .endif
    .if \A
    orr r4, r4, r8, lsr #SB
    .endif
    .else
    mov r4, r8, lsr #SB
    .endif
    ldr r5, [r0]
    ldr r6, [lr]
    x2_keep_last r5, \A, \ODD
    x2_keep_last r6, \A, \ODD
    orr r5, r5, r4
    orr r6, r6, r4
    str r5, [r0]
    str r6, [lr]
    .endif
    ldr r0, [sp]
    add r0, r0, #320
    add r11, r11, #1
    ldr r5, [sp, #16]
    cmp r11, r5
    bls 10b
    rsbs r1, r11, #16           @ the band below
    mov r1, r1, lsl #1
    blne 9f
    add sp, sp, #24
    pop {r4-r11, lr}
    bx lr
9:  @ r1 (at least one) white buffer rows from r0; returns with r0 past them
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
5:  mov ip, r0
    .if \A == 0 && \ODD == 0
    str r4, [ip], #4
    .else
    ldr r8, [ip]
    x2_keep_first r8, \A, \ODD
    str r8, [ip], #4
    .endif
    ldr r9, [sp, #20]
    subs r9, r9, #4
    blt 7f
6:  stmia ip!, {r4-r7}
    subs r9, r9, #4
    bge 6b
7:  movs r9, r9, lsl #31        @ the 0 to 3 words left: C two, N one
    stmcs ip!, {r4, r5}
    strmi r4, [ip], #4
    .if \A || \ODD
    ldr r8, [ip]
    x2_keep_last r8, \A, \ODD
    str r8, [ip]
    .endif
    add r0, r0, #160
    subs r1, r1, #1
    bne 5b
    bx lr
    .size \name, . - \name
    .endm

    .text
    x2_run x2_black_0e, 0, 0, 2
    x2_run x2_black_0o, 0, 1, 2
    x2_run x2_black_1e, 1, 0, 2
    x2_run x2_black_1o, 1, 1, 2
    x2_run x2_black_2e, 2, 0, 2
    x2_run x2_black_2o, 2, 1, 2
    x2_run x2_black_3e, 3, 0, 2
    x2_run x2_black_3o, 3, 1, 3
)");
extern "C" {
typedef void x2_black_fn(word_t* w, const uint8* const* g, uint32 n, const uint32* table, uint32 ink);
x2_black_fn x2_black_0e, x2_black_0o, x2_black_1e, x2_black_1o, x2_black_2e, x2_black_2o, x2_black_3e, x2_black_3o;
}
// From a column 8k + 7 (the commonest: text at a multiple of 8 starts a column before it),
// a double row as the three buffer words it touches, placed at byte 3 of the first and with
// the cell's end pixel as the next byte's high nibble: where two cells meet, their words
// are one OR apart. 3 KB; the run from there takes a third fewer instructions a cell.
struct X2Placed {
    uint32 w[256][3];
    constexpr X2Placed() : w() {
        for (uint32 b = 0; b < 256; ++b) {
            const uint32 lo = kGlyph.dodd[b][0], hi = kGlyph.dodd[b][1];
            w[b][0] = lo << 24;
            w[b][1] = (hi << 24) | (lo >> 8);
            w[b][2] = (hi >> 8) | (end_pixel(hi) << 24);
        }
    }
};
constexpr X2Placed kX2Placed7;

// By the start column modulo 8 (as kCell).
x2_black_fn* const kX2Black[8] = {x2_black_0e, x2_black_0o, x2_black_1e, x2_black_1o,
                                  x2_black_2e, x2_black_2o, x2_black_3e, x2_black_3o};
#endif

// Double-size cells g[0..n) side by side from column s0, rows y .. y + 31, all on the screen.
void put_x2_run(uint32 s0, uint32 y, const uint8* const* g, uint32 n, uint32 color) {
    word_t* w = reinterpret_cast<word_t*>(lcd_buffer) + (y * ROW_BYTES + s0 / 2u) / 4u;
    const uint32 cc = (color & 0xFu) * 0x11111111u;
#if defined(__arm__)
    if (cc == 0xFFFFFFFFu) {
        const font_ink_rows_t ink = font_ink_rows;
        const uint32* table = (s0 & 7u) == 7u ? kX2Placed7.w[0] : (s0 & 1u) ? kGlyph.dodd[0] : kGlyph.deven[0];
        kX2Black[s0 & 7u](w, g, n, table, ink.first | (ink.last << 8));
        return;
    }
    kSpanX2<false>[s0 & 7u](w, g, n, cc);
#else
    (cc == 0xFFFFFFFFu ? kSpanX2<true> : kSpanX2<false>)[s0 & 7u](w, g, n, cc);
#endif
}

// The double-size cells of s that lie wholly on the screen from column s0 (at most
// MAX_CELLS / 2 of them), drawn as one run; returns how many.
uint32 put_x2_span(uint32 s0, uint32 y, uint32 color, const char* s) {
    const uint8* g[MAX_CELLS / 2];
    uint32 n = 0;
    for (uint32 x = s0; s[n] != '\0' && x + 16 <= LCD_WIDTH; ++n, x += 16) g[n] = &font[static_cast<uint8>(s[n]) * 16u];
    if (n != 0) put_x2_run(s0, y, g, n, color);
    return n;
}

// A glyph row of double size: sixteen nibbles, each glyph pixel two wide.
inline uint64 double_row(uint8 bits, uint8 color) {
    const uint32 cc = color * 0x11111111u;
    return (static_cast<uint64>(kWide[bits >> 4] & cc) << 32) | (kWide[bits & 0xFu] & cc);
}

// A glyph row of normal size: eight nibbles, leftmost in the top one.
inline uint64 normal_row(uint8 bits, uint8 color) {
    uint32 v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 4) | (ink(bits, i) & color);
    return static_cast<uint64>(v) << 32;
}

}  // namespace

void lcd_init(void) {
    DITHMODE = DITHMODE_16GREY;
    DP1_2 = DP1_2_16GREY;
    DP4_7 = DP4_7_16GREY;
    DP3_5 = DP3_5_16GREY;
    DP2_3 = DP2_3_16GREY;
    DP5_7 = DP5_7_16GREY;
    DP3_4 = DP3_4_16GREY;
    DP4_5 = DP4_5_16GREY;
    DP6_7 = DP6_7_16GREY;
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    LCDCON1 = LCDCON1_CLKVAL(28) | LCDCON1_4BIT_SINGLE;  // output off
    LCDCON2 = LCDCON2_HOZVAL(LCD_WIDTH / 4 - 1) | LCDCON2_LINEVAL(LCD_HEIGHT - 1);
    LCDCON3 = 0;  // no self-refresh
    const uint32 start = buffer_address();
    // Bank (address bits 27..22) and base (bits 21..1) of the start.
    LCDSADDR1 = LCDSADDR1_MODESEL_16GREY | ((start >> 1) & LCDSADDR1_ADDR_MASK);
    // Byte swap on, so bytes show in address order; bits 21..1 of the end address.
    LCDSADDR2 = LCDSADDR2_BSWP | (((start + LCD_BUFFER_SIZE) & LCDSADDR2_ADDR_MASK) >> 1);
    // A line of half-words, no gap between lines.
    LCDSADDR3 = LCDSADDR3_OFFSIZE(0) | LCDSADDR3_PAGEWIDTH(ROW_BYTES / 2);
    lcd_off();
}

void lcd_on(void) {
    LCDCON1 |= LCDCON1_ENVID;
    state = ON;
}

void lcd_off(void) {
    LCDCON1 &= ~LCDCON1_ENVID;
    state = OFF;
}

uint8 lcd_status(void) { return state; }

#if defined(__arm__)
// The whole buffer white, twelve words a store-multiple (each one costs its 8 cycles of
// set-up once for 12 words instead of 8), eight stores a pass: 9,600 words in 100 passes.
static_assert(LCD_BUFFER_SIZE == 100 * 8 * 12 * 4, "the clear's passes fill the buffer exactly");
__attribute__((naked, noinline)) static void clear_buffer(word_t*) {
    asm volatile(
        "push {r4-r11, lr}\n\t"
        "mov r12, r0\n\t"
        "mov r0, #0\n\t"
        "mov r1, #0\n\t"
        "mov r2, #0\n\t"
        "mov r3, #0\n\t"
        "mov r4, #0\n\t"
        "mov r5, #0\n\t"
        "mov r6, #0\n\t"
        "mov r7, #0\n\t"
        "mov r8, #0\n\t"
        "mov r9, #0\n\t"
        "mov r10, #0\n\t"
        "mov r11, #0\n\t"
        "mov lr, #100\n"
        "1:\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "stmia r12!, {r0-r11}\n\t"
        "subs lr, lr, #1\n\t"
        "bne 1b\n\t"
        "pop {r4-r11, lr}\n\t"
        "bx lr");
}
#endif

void lcd_clear(void) {
    // Same result as putting WHITE at every pixel.
#if defined(__arm__)
    clear_buffer(reinterpret_cast<word_t*>(lcd_buffer));  // lcd_buffer is 4-byte aligned
#else
    fill_words(reinterpret_cast<word_t*>(lcd_buffer), LCD_BUFFER_SIZE / 4, 0);
#endif
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return;
    const uint32 i = static_cast<uint32>(y) * ROW_BYTES + x / 2;
    const unsigned shift = (x & 1u) ? 0 : 4;
    lcd_buffer[i] = static_cast<uint8>((lcd_buffer[i] & ~(0xFu << shift)) | ((c & 0xFu) << shift));
}

uint8 lcd_getpixel(uint16 x, uint16 y) {
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return WHITE;
    const uint8 b = lcd_buffer[static_cast<uint32>(y) * ROW_BYTES + x / 2];
    return (x & 1u) ? (b & 0xFu) : (b >> 4);
}

void lcd_draw_hrow(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width) {
    if (xleft > xright || xleft >= LCD_WIDTH || width == 0 || y >= LCD_HEIGHT) return;
    const uint32 xr = xright < LCD_WIDTH ? xright : LCD_WIDTH - 1;
    const uint32 bottom = static_cast<uint32>(y) + width - 1;
    fill_rect(xleft, xr, y, bottom < LCD_HEIGHT ? bottom : LCD_HEIGHT - 1, color & 0xFu);
}

void lcd_draw_vrow(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
    if (yup > ydown || yup >= LCD_HEIGHT || width == 0 || x >= LCD_WIDTH) return;
    const uint32 right = static_cast<uint32>(x) + width - 1;
    fill_rect(x, right < LCD_WIDTH ? right : LCD_WIDTH - 1, yup, ydown < LCD_HEIGHT ? ydown : LCD_HEIGHT - 1,
              color & 0xFu);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width) {
    lcd_draw_hrow(xleft, xright, yup, color, width);
    lcd_draw_hrow(xleft, xright, ydown, color, width);
    lcd_draw_vrow(yup, ydown, xleft, color, width);
    lcd_draw_vrow(yup, ydown, xright, color, width);
}

// Text. Cells are opaque: ink in `color`, the rest of the cell WHITE. Strings are drawn on
// one line without wrapping; what falls off the screen is dropped like any other pixel.

namespace {
// A normal cell that reaches past an edge of the screen: row by row, clipped. Out of line,
// so that the cells on the screen are drawn without its set-up.
__attribute__((noinline)) void put_clipped_char(uint16 x, uint16 y, uint8 c, char ch) {
    const uint8* g = &font[static_cast<uint8>(ch) * 16u];
    for (uint32 row = 0; row < 16; ++row) put_stream(x, y + row, normal_row(g[row], c), 8);
}
}  // namespace

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) {
    const uint8 c = color & 0xFu;
    if (x + 8u <= LCD_WIDTH && y + 16u <= LCD_HEIGHT) {
        word_t* const w = reinterpret_cast<word_t*>(lcd_buffer) + (y * ROW_BYTES + x / 2u) / 4u;
        if (c == BLACK) kBlackCell[x & 7u](w, glyph_words(ch));
        else kCell[x & 7u](w, &font[static_cast<uint8>(ch) * 16u], c * 0x11111111u);
        return;
    }
    put_clipped_char(x, y, c, ch);
}

namespace {
// The cells of s wholly on the screen from column cx (cx + 8 <= LCD_WIDTH) in colour c other
// than BLACK, a cell at a time; returns where it stopped in s. Out of line, as is the cut
// cells' drawing below: the black strings are drawn without their set-up.
__attribute__((noinline)) const char* put_colour_cells(word_t* w, uint32 cx, uint8 c, const char* s) {
    const cell_fn cell = kCell[cx & 7u];
    const uint32 cc = c * 0x11111111u;
    for (; *s != '\0' && cx + 8u <= LCD_WIDTH; ++s, cx += 8, ++w) cell(w, &font[static_cast<uint8>(*s) * 16u], cc);
    return s;
}

// The cells of s from column cx on, each cut at the edges of the screen.
__attribute__((noinline)) void put_cut_cells(uint32 cx, uint16 y, uint8 color, const char* s) {
    for (; *s != '\0' && cx < LCD_WIDTH; ++s, cx += 8) lcd_putchar(static_cast<uint16>(cx), y, color, *s);
}
}  // namespace

void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s) {
    uint32 cx = x;
    if (y + 16u <= LCD_HEIGHT && cx + 8u <= LCD_WIDTH) {
        // The cells wholly on the screen: one alignment for the string, a word apart. In
        // black (as every screen draws) several at a time; in another colour one at a time.
        word_t* w = reinterpret_cast<word_t*>(lcd_buffer) + (y * ROW_BYTES + cx / 2u) / 4u;
        const uint8 c = color & 0xFu;
        const char* const from = s;
        s = c == BLACK ? kBlackString[cx & 7u](w, s, (LCD_WIDTH - cx) / 8u) : put_colour_cells(w, cx, c, s);
        cx += 8u * static_cast<uint32>(s - from);
    }
    if (*s != '\0' && cx < LCD_WIDTH) put_cut_cells(cx, y, color, s);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) {
    // Each font pixel becomes a 2 x 2 block; the cell starts one column left of x.
    const uint8* g = &font[static_cast<uint8>(ch) * 16u];
    const uint8 c = color & 0xFu;
    if (x >= 1u && x - 1u + 16u <= LCD_WIDTH && y + 32u <= LCD_HEIGHT) {
        put_x2_run(x - 1u, y, &g, 1, c);
        return;
    }
    for (uint32 row = 0; row < 16; ++row) {
        const uint64 stream = double_row(g[row], c);
        put_stream(static_cast<int32>(x) - 1, y + 2 * row, stream, 16);
        put_stream(static_cast<int32>(x) - 1, y + 2 * row + 1, stream, 16);
    }
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s) {
    uint32 cx = x;
    if (y + 32u <= LCD_HEIGHT && cx >= 1u) {
        // The cells wholly on the screen (each from column cx - 1), as one run.
        const uint32 n = put_x2_span(cx - 1u, y, color, s);
        s += n;
        cx += 16 * n;
    }
    // The rest, cut at the right edge (a cell at 320 still shows its first column, 319).
    for (; *s != '\0' && cx <= LCD_WIDTH; ++s, cx += 16) lcd_putchar_x2(static_cast<uint16>(cx), y, color, *s);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
    char buf[17];
    lcd_puts(x, y, color, format_decimal(buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
    char buf[9];
    lcd_puts(x, y, color, format_hex(buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
    char buf[17];
    lcd_puts_x2(x, y, color, format_decimal(buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
    char buf[9];
    lcd_puts_x2(x, y, color, format_hex(buf, i));
}

void lcd_putWallpaper(const uint8* bmp) {
    // Offset of the pixel data, little-endian at bytes 10..13. The rows are stored
    // bottom-up and the palette runs the other way from our greys, hence the complement.
    const uint32 header = bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (static_cast<uint32>(bmp[13]) << 24);
    const uint8* data = bmp + header;
    // A word at a time where the pixel data is word-aligned (the rows are whole words).
    const bool words = (reinterpret_cast<uintptr_t>(data) & 3u) == 0;
    for (uint32 r = 0; r < LCD_HEIGHT; ++r) {
        uint8* dst = &lcd_buffer[(LCD_HEIGHT - 1 - r) * ROW_BYTES];
        const uint8* src = data + r * ROW_BYTES;
        if (words) {
            word_t* dw = reinterpret_cast<word_t*>(dst);
            const word_t* sw = reinterpret_cast<const word_t*>(src);
            for (uint32 w = 0; w < ROW_BYTES / 4; ++w) dw[w] = ~sw[w];
        } else {
            for (uint32 b = 0; b < ROW_BYTES; ++b) dst[b] = static_cast<uint8>(~src[b]);
        }
    }
}
