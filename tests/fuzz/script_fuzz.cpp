// boardsim's scenario parser on arbitrary text: a refusal names the file and line in
// printable text of bounded length; a script taken has its numbers in range, and every
// string it holds, quoted back as a script writes it, parses to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "run/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Script s;
    std::string err;
    if (!sim::parse_script(text, "f.scenario", &s, &err)) {
        FUZZ_CHECK(err.rfind("f.scenario:", 0) == 0);
        FUZZ_CHECK(err.size() < 1024);
        for (unsigned char c : err) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        return 0;
    }
    for (const sim::Step& st : s.steps) {
        FUZZ_CHECK(st.line >= 1);
        switch (st.kind) {
        case sim::StepKind::Touch: FUZZ_CHECK(st.x >= 0 && st.x < sim::LCD_W && st.y >= 0 && st.y < sim::LCD_H); break;
        case sim::StepKind::Key: FUZZ_CHECK(st.key >= 0 && st.key <= 15); break;
        case sim::StepKind::Wait:
        case sim::StepKind::Type: {
            FUZZ_CHECK(!st.text.empty());
            sim::Script back;
            std::string why;
            FUZZ_CHECK(sim::parse_script("type \"" + sim::quote_bytes(st.text) + "\"", "q", &back, &why));
            FUZZ_CHECK(back.steps.size() == 1 && back.steps[0].text == st.text);
            break;
        }
        default: break;
        }
    }
    return 0;
}
