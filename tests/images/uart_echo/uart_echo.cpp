// A console echo for the tests of boardsim's serial wiring (stdio, pty, tcp, scripts).
// It answers every line received on UART0 with "echo: " and the line in capitals, so an
// answer cannot be taken for a terminal's local echo. The line "HALT" ends in an undefined
// instruction, which the boot monitor reports before it halts the board; the line "IDLE"
// puts the core to sleep for good (every interrupt is masked), so virtual time then passes
// at no cost, which shows the pacing to the wall clock. "PROBE" reads a register the chip
// does not have (in the clock's block, between RTCCON and RTCALM) and "ROUND" enables the
// clock's round reset, which boardsim does not model: what --strict stops on. "PARITY" takes the
// next line with the receiver set to 8E1 (the terminal sends 8N1) and answers with the
// error status UERSTAT0 collected over that line, back at 8N1.
#include "s3c44b0x.h"
#include "uart.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

int main() {
    WTCON = 0;  // the watchdog runs from reset: off, or it resets the board after about 1 s
    uart0_init();
    uart0_puts("uart_echo ready\n");
    for (;;) {
        char line[80];
        uart0_gets_n(line, sizeof line);
        for (char* p = line; *p != '\0'; ++p) *p = upper(*p);
        if (equals(line, "HALT")) {
            uart0_puts("halting\n");
            asm volatile(".word 0xE7F000F0");  // permanently undefined in ARM state
        }
        if (equals(line, "IDLE")) {
            uart0_puts("idling\n");
            for (;;) CLKCON = CLKCON | CLKCON_IDLE;
        }
        if (equals(line, "PROBE")) {
            // Not a register of the chip: RTCCON is at 0x01D70040, RTCALM at 0x01D70050.
            uint32 v = *reinterpret_cast<volatile uint32*>(0x01D70044);
            uart0_puts(v == 0 ? "probed\n" : "probed?\n");
            continue;
        }
        if (equals(line, "PARITY")) {
            ULCON0 = 0x2B;  // 8 data bits, even parity, 1 stop bit
            (void)UERSTAT0;  // a read clears it
            uart0_puts("8e1\n");
            uart0_gets_n(line, sizeof line);
            uint32 errors = UERSTAT0;
            ULCON0 = 3;
            uart0_puts("uerstat ");
            uart0_puthex(errors);
            uart0_puts(" then ");
            uart0_puthex(UERSTAT0);
            uart0_puts("\n");
            continue;
        }
        if (equals(line, "ROUND")) {
            RTCRST = 0x8;
            uart0_puts("round reset on\n");
            continue;
        }
        uart0_puts("echo: ");
        uart0_puts(line);
        uart0_puts("\n");
    }
}
