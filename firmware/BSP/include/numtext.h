// Text of a number, built backwards from the end of the caller's buffer (no leading zeros,
// no sign for positives, lower-case hexadecimal without prefix). Shared by the console and
// the LCD text routines.
#pragma once

#include "common_types.h"

// The longest texts, NUL included: "-2147483648" and "ffffffff".
#define DECIMAL_TEXT_SIZE 12
#define HEX_TEXT_SIZE 9

// Writes the NUL at buf[size - 1] and the digits before it; returns the first character.
// The magnitude is taken unsigned, so the most negative value prints in full too.
inline const char* format_decimal(char* buf, uint32 size, int32 i) {
    char* p = &buf[size - 1];
    *p = '\0';
    const bool negative = i < 0;
    uint32 u = negative ? 0u - static_cast<uint32>(i) : static_cast<uint32>(i);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    return p;
}

inline const char* format_hex(char* buf, uint32 size, uint32 i) {
    char* p = &buf[size - 1];
    *p = '\0';
    do {
        const uint32 d = i & 0xFu;
        *--p = static_cast<char>(d <= 9 ? '0' + d : 'a' + (d - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}

template <uint32 N>
const char* format_decimal(char (&buf)[N], int32 i) {
    static_assert(N >= DECIMAL_TEXT_SIZE, "room for the longest decimal text");
    return format_decimal(buf, N, i);
}

template <uint32 N>
const char* format_hex(char (&buf)[N], uint32 i) {
    static_assert(N >= HEX_TEXT_SIZE, "room for the longest hexadecimal text");
    return format_hex(buf, N, i);
}
