// boardsim's ELF loader on arbitrary files: an image taken has its entry point inside a
// segment, and every segment inside SDRAM with no more file bytes than the file has (two
// segments may share bytes of the file); anything else is refused with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "core/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using sim::MemoryMap;
    uint32_t entry = 0;
    std::vector<sim::ElfSegment> segs;
    std::string why;
    if (!sim::parse_elf(data, size, &entry, &segs, &why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(!segs.empty());
    bool entry_inside = false;
    for (const auto& s : segs) {
        FUZZ_CHECK(s.addr >= MemoryMap::kSdramBase);
        FUZZ_CHECK(uint64_t(s.addr) + s.memsz <= uint64_t(MemoryMap::kSdramBase) + MemoryMap::kSdramSize);
        FUZZ_CHECK(s.data.size() <= s.memsz && s.data.size() <= size);
        if ((entry & ~1u) - s.addr < s.memsz) entry_inside = true;
    }
    FUZZ_CHECK(entry_inside);
    return 0;
}
