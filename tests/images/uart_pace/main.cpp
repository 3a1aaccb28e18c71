// UART0 output leaves at the line rate: 100 bytes pushed through the 16-byte FIFO at
// 114 286 baud (MCLK 64 MHz, divisor 34; 87.5 us a byte) take (100 - 16) byte times or a
// little more before the last one is in the FIFO. Timer 3 measures it.
#include "../common/testio.h"

int main() {
    tio_init();
    tio_puts("uart_pace: start\n");
    tio_flush();
    tio_stopwatch_start();
    for (int i = 0; i < 100; i++) tio_putc(static_cast<char>('0' + i % 10));
    uint32 t = tio_stopwatch_read();
    tio_puts("\nuart_pace: 100 bytes queued in ");
    tio_putdec(t);
    tio_puts(" x 0.1 ms\n");
    // 84 byte times = 7.35 ms; the first byte also waits for nothing, so 73..76 counts.
    tio_puts(t >= 72 && t <= 77 ? "uart_pace: ok\n" : "uart_pace: FAIL\n");
    tio_end();
}
