// The console's line readers and number conversions on arbitrary bytes: lines stay inside
// the caller's buffer, NUL-terminated, without their line end; every 32-bit number printed
// in decimal or hexadecimal reads back as itself; the checked number reader takes a line
// exactly when an independent reading of it finds a plain number within the limit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "feed_bus.h"
#include "numtext.h"
#include "uart.h"

namespace {

// A plain decimal number from 0 to max, blanks (spaces, tabs) around it allowed.
bool plain_number(std::string t, uint32 max, uint32* value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    size_t start = 0;
    while (start < t.size() && blank(t[start])) start++;
    t = t.substr(start);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    t = t.substr(std::min(t.find_first_not_of('0'), t.size() - 1));  // "007" is 7, "000" is 0
    if (t.size() > 10 || std::stoull(t) > max) return false;
    *value = static_cast<uint32>(std::stoull(t));
    return true;
}

}  // namespace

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
    uint32 got = 0;
    const std::string padded = " " + std::to_string(static_cast<uint32>(v)) + "\t\n";
    bus.feed(padded);
    FUZZ_CHECK(uart0_getnum(0xFFFFFFFFu, &got) && got == static_cast<uint32>(v));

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

    // The checked reader on the next line typed, against an independent reading of it (a
    // stored line has no line end and nothing erased, so it reads back as itself).
    uart0_gets(full.get());
    const std::string typed(full.get());
    const uint32 max = n == 0 ? 0xFFFFFFFFu : static_cast<uint32>(v) % (n * 1000u);
    std::string again = typed + "\n";
    bus.feed(again);
    uint32 value = 12345, want = 0;
    bool taken = uart0_getnum(max, &value);
    FUZZ_CHECK(taken == plain_number(typed, max, &want));
    FUZZ_CHECK(taken ? value == want : value == 12345);
    return 0;
}
