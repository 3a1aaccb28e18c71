// Helpers of the test images: console output straight through UART0's registers (the boot
// monitor left it at 115 200 baud 8N1 with FIFOs), the timer set-ups they use, and CPSR
// access. The images exercise the simulated board itself, so they use no board-support
// module.
#pragma once

#include "s3c44b0x.h"
#include "s3cev40.h"

// First thing of every test image: the watchdog, running since reset, is switched off.
static inline void tio_init() { WTCON = 0; }

static inline void tio_putc(char c) {
    while (UFSTAT0 & (1u << 9)) {
    }
    UTXH0 = static_cast<uint8>(c);
}

static inline void tio_puts(const char* s) {
    while (*s) tio_putc(*s++);
}

static inline void tio_putdec(uint32 v) {
    char b[11];
    int i = 10;
    b[i] = 0;
    do {
        b[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    tio_puts(&b[i]);
}

static inline void tio_puthex(uint32 v) {
    tio_puts("0x");
    for (int sh = 28; sh >= 0; sh -= 4) {
        unsigned d = (v >> sh) & 15;
        tio_putc(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    }
}

// Waits until the transmitter is empty (UTRSTAT0 bit 2): everything sent is on the line.
static inline void tio_flush() {
    while (!(UTRSTAT0 & 4u)) {
    }
}

// The end of a test: everything sent has left, then the core idles for good (quietly, so
// the run neither spins nor counts as a halt).
[[noreturn]] static inline void tio_end() {
    tio_flush();
    for (;;) CLKCON = CLKCON | CLKCON_IDLE;
}

static inline uint32 cpsr_read() {
    uint32 v;
    asm volatile("mrs %0, cpsr" : "=r"(v));
    return v;
}

static inline void cpsr_write_c(uint32 v) { asm volatile("msr cpsr_c, %0" : : "r"(v) : "memory"); }

// The interrupt controller as the start-up leaves it: vectored IRQ, FIQ line off, all IRQ,
// every source masked.
static inline void tio_intc_init(bool vectored) {
    INTMSK = 0xFFFFFFFF;
    INTMOD = 0;
    I_ISPC = 0x3FFFFFF;
    INTCON = vectored ? 1 : 5;
}

// Timer 0 interrupting `hz` times a second (hz 62..4000000) at MCLK 64 MHz: prescaler 7,
// divider 1/2, 4 MHz count.
static inline void tio_timer0_start(uint32 hz, bool periodic) {
    TCFG0 = (TCFG0 & ~0xFFu) | 7;
    TCFG1 = TCFG1 & ~0xFu;
    TCNTB0 = 4000000 / hz;
    TCON = (TCON & ~0xFu) | (periodic ? 0xAu : 0x2u);
    TCON = (TCON & ~0xFu) | (periodic ? 0x9u : 0x1u);
}

static inline void tio_timer0_stop() { TCON = TCON & ~0xFu; }

// Timer 3 as a stopwatch of 0.1 ms units (10 kHz: prescaler 199, divider 1/32), counting
// down from 0xFFFF.
static inline void tio_stopwatch_start() {
    TCFG0 = (TCFG0 & ~0xFF00u) | (199u << 8);
    TCFG1 = (TCFG1 & ~0xF000u) | (4u << 12);
    TCNTB3 = 0xFFFF;
    TCON = (TCON & ~0xF0000u) | (0x2u << 16);
    TCON = (TCON & ~0xF0000u) | (0x1u << 16);
    while (TCNTO3 == 0) {
    }
}

static inline uint32 tio_stopwatch_read() { return 0xFFFFu - (TCNTO3 & 0xFFFF); }
