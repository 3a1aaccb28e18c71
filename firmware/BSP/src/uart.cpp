// UART0 as the system console: polled and blocking, no interrupts, no buffering beyond the
// UART's own 16-byte FIFOs. 115 200 baud 8N1 at MCLK = 64 MHz, nothing echoed, bytes sent
// unchanged (a line feed goes out alone).
//
// Input lines end at LF, CR or CR LF, so both a bare-LF terminal and an ordinary one that
// sends CR (or CR LF) on Enter give the same line; backspace and DEL erase the character
// before them. Every reader is bounded by its buffer: what does not fit is read and dropped
// up to the end of the line.
#include "uart.h"

#include "numtext.h"
#include "s3c44b0x.h"

namespace {

constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
constexpr char BS = 0x08;
constexpr char DEL = 0x7F;

// 64 MHz / (16 x (34 + 1)) = 114 286 baud, within 0.8 % of 115 200.
constexpr uint32 kBaudDivisor = 34;

// The number readers' line buffer: up to 255 characters and the NUL.
constexpr uint32 LINE_SIZE = 256;

// Set when a line ended at CR: an LF that arrives next is the second half of a CR LF pair
// and is skipped by the next line read. The skip happens when that read starts, so a lone CR
// ends its line at once and never waits to see what follows it.
constinit bool skip_lf = false;

}  // namespace

void uart0_init(void) {
    UFCON0 = UFCON_FIFO_ENABLE;  // no reset, trigger levels unused
    UMCON0 = 0;                  // no automatic flow control
    ULCON0 = ULCON_8BITS;        // 1 stop bit, no parity, normal mode
    UBRDIV0 = kBaudDivisor;
    UCON0 = UCON_RX_POLLED | UCON_TX_POLLED;
}

void uart0_putchar(char ch) {
    while (UFSTAT0 & UFSTAT_TX_FULL) {
    }
    UTXH0 = static_cast<uint8>(ch);
}

// A full receive FIFO reads a count of 0 with its full flag set: both mean a byte is waiting.
char uart0_getchar(void) {
    while ((UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0) {
    }
    return static_cast<char>(URXH0 & 0xFF);
}

void uart0_puts(const char* s) {
    while (*s != '\0') uart0_putchar(*s++);
}

void uart0_putint(int32 i) {
    char buf[DECIMAL_TEXT_SIZE];
    uart0_puts(format_decimal(buf, i));
}

void uart0_puthex(uint32 i) {
    char buf[HEX_TEXT_SIZE];
    uart0_puts(format_hex(buf, i));
}

void uart0_gets_n(char* s, uint32 size) {
    uint32 len = 0;      // characters stored in s
    uint32 dropped = 0;  // characters of this line that did not fit and were not stored
    char c = uart0_getchar();
    if (skip_lf && c == LF) c = uart0_getchar();
    skip_lf = false;
    while (c != LF && c != CR) {
        if (c == BS || c == DEL) {
            // Erase the last character typed, whether it was stored or dropped.
            if (dropped > 0) {
                dropped--;
            } else if (len > 0) {
                len--;
            }
        } else if (len + 1 < size) {
            s[len++] = c;
        } else {
            dropped++;
        }
        c = uart0_getchar();
    }
    skip_lf = (c == CR);
    if (size > 0) s[len] = '\0';
}

// The buffer must hold 256 bytes: up to 255 characters are kept, the rest of a longer line
// is dropped.
void uart0_gets(char* s) { uart0_gets_n(s, LINE_SIZE); }

// A leading '-' is the sign; every other character counts as a digit of value c - '0', in
// wrapping 32-bit arithmetic, so malformed text still gives a number without complaint.
int32 uart0_getint(void) {
    char line[LINE_SIZE];
    uart0_gets_n(line, sizeof line);
    const char* p = line;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint32 result = 0;
    for (; *p != '\0'; p++) result = result * 10 + (static_cast<uint32>(static_cast<uint8>(*p)) - '0');
    if (negative) result = 0u - result;
    return static_cast<int32>(result);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

boolean uart0_getnum(uint32 max, uint32* value) {
    char line[LINE_SIZE];
    uart0_gets_n(line, sizeof line);
    const char* p = line;
    while (is_blank(*p)) p++;
    if (!is_digit(*p)) return FALSE;
    uint32 result = 0;
    bool too_large = false;
    for (; is_digit(*p); p++) {
        // result * 10 + digit <= max, checked without overflowing; the rest of the digits
        // are still read so that any character after them is judged too.
        uint32 digit = static_cast<uint32>(*p - '0');
        if (too_large || digit > max || result > (max - digit) / 10) {
            too_large = true;
        } else {
            result = result * 10 + digit;
        }
    }
    while (is_blank(*p)) p++;
    if (*p != '\0' || too_large) return FALSE;
    *value = result;
    return TRUE;
}

// Characters that are not hexadecimal digits are skipped.
uint32 uart0_gethex(void) {
    char line[LINE_SIZE];
    uart0_gets_n(line, sizeof line);
    uint32 result = 0;
    for (const char* p = line; *p != '\0'; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            result = result * 16 + static_cast<uint32>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            result = result * 16 + static_cast<uint32>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            result = result * 16 + static_cast<uint32>(c - 'A' + 10);
        }
    }
    return result;
}
