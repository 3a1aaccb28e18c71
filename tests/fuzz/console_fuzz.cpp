// The console's line readers and number conversions on arbitrary bytes: lines stay inside
// the caller's buffer, NUL-terminated, without their line end; every 32-bit number printed
// in decimal or hexadecimal reads back as itself.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "feed_bus.h"
#include "numtext.h"
#include "uart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int32 v;
    std::memcpy(&v, data, 4);
    const uint32 n = data[4];  // the size of the line buffer, 0..255
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);

    FeedBus bus;
    // A line ended by CR leaves a mark that skips the LF of a CR LF pair: cleared here, so
    // an input means the same whatever came before it.
    char tmp[4];
    bus.feed("x\n");
    uart0_gets_n(tmp, sizeof tmp);

    // Decimal and hexadecimal, out and back in.
    bus.out.clear();
    uart0_putint(v);
    FUZZ_CHECK(bus.out == std::to_string(v));
    std::string dec = bus.out + "\n";
    bus.out.clear();
    uart0_puthex(static_cast<uint32>(v));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(v));
    FUZZ_CHECK(bus.out == hex);
    std::string hexline = bus.out + "\r\n";
    bus.feed(dec);
    FUZZ_CHECK(uart0_getint() == v);
    bus.feed(hexline);
    FUZZ_CHECK(uart0_gethex() == static_cast<uint32>(v));

    // The readers on whatever the fuzzer typed (then empty lines).
    bus.feed(rest);
    std::unique_ptr<char[]> line(new char[n ? n : 1]);  // exactly n bytes: ASan sees any overrun
    uart0_gets_n(n ? line.get() : nullptr, n);
    if (n > 0) {
        size_t len = strnlen(line.get(), n);
        FUZZ_CHECK(len < n);
        FUZZ_CHECK(std::memchr(line.get(), '\n', len) == nullptr && std::memchr(line.get(), '\r', len) == nullptr);
    }
    (void)uart0_getint();
    (void)uart0_gethex();
    std::unique_ptr<char[]> full(new char[256]);
    uart0_gets(full.get());
    FUZZ_CHECK(strnlen(full.get(), 256) < 256);
    return 0;
}
