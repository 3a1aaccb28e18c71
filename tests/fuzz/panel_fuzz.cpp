// The front panel's request handling on arbitrary bytes, as if a client had sent them on a
// connection: every answer is an HTTP response, and whatever reaches the board is in range
// (a touch on the screen, a key 0..15, at most 4 kB typed).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "panel/panel_server.h"

namespace {

class CheckedInputs : public sim::panel::PanelInputs {
public:
    void touch(int x, int y, bool down) override {
        if (down) FUZZ_CHECK(x >= 0 && x < sim::LCD_W && y >= 0 && y < sim::LCD_H);
    }
    void key(int k, bool) override { FUZZ_CHECK(k >= 0 && k <= 15); }
    bool serial(std::string bytes) override {
        FUZZ_CHECK(bytes.size() <= 4096);
        return bytes.size() % 2 == 0;  // the line sometimes full
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckedInputs inputs;
    static sim::panel::PanelServer* server = [] {
        auto* s = new sim::panel::PanelServer(inputs);
        s->console_output("Plaza 3\n  - A\xF1o: ");
        return s;
    }();
    std::string answer = server->answer(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer.empty()) FUZZ_CHECK(answer.rfind("HTTP/1.1 ", 0) == 0);
    return 0;
}
