// What coverage needs to know of an ELF image: where its code is, in which state (ARM or
// Thumb) each piece of it runs, its functions, and the DWARF line table that maps code
// addresses to source lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::cov {

// One row of the line table, with the end of the code it covers: [addr, end). A row may be
// empty (end == addr): a statement that compiled to no instruction of its own, which is
// then counted with the instruction at addr.
struct LineRow {
    uint32_t addr;
    uint32_t end;
    uint32_t file;  // index into ImageDebug::files
    uint32_t line;
    bool stmt;      // the row starts a statement of the line (DWARF is_stmt)
};

// A function of the symbol table (STT_FUNC with a size), its Thumb bit cleared, and where
// copies of it were inlined into other functions (each one entered is one more call).
struct Function {
    uint32_t addr;
    uint32_t size;
    std::string name;  // as in the symbol table (mangled)
    std::vector<uint32_t> inlined;  // entry addresses of its inlined copies
};

// A data object of the symbol table (STT_OBJECT), as the profile finds the kernel's tables.
struct DataSymbol {
    uint32_t addr;
    uint32_t size;
    std::string name;  // as in the symbol table (mangled)
};

struct ImageDebug {
    uint32_t code_lo = 0, code_hi = 0;  // every executable section lies in [code_lo, code_hi)
    std::vector<std::string> files;     // absolute, normalised paths
    std::vector<LineRow> rows;          // inside the executable sections, line > 0
    std::vector<Function> functions;    // inside the executable sections
    std::vector<DataSymbol> objects;    // every data object with an address, by address
    std::string entry_comp_dir;         // compilation directory of the unit holding the entry

    // The size of the instruction at addr: 2 in Thumb code, else 4. The state comes from the
    // ELF's mapping symbols ($a, $t, $d); without them, from the functions' Thumb bit.
    unsigned insn_size(uint32_t addr) const;

    // State marks sorted by address: from each mark's address on, code is Thumb or not.
    struct Mark {
        uint32_t addr;
        bool thumb;
    };
    std::vector<Mark> marks;
};

// Reads the executable sections, the symbol table and the line table of the ELF at path.
// False with a message for the user when the file is not a 32-bit ARM ELF or holds no
// line table (an image built without -g).
bool read_image_debug(const std::string& path, ImageDebug* out, std::string* err);
// The same without the line table (rows and files stay empty; an image without -g is read).
bool read_image_symbols(const std::string& path, ImageDebug* out, std::string* err);

}  // namespace sim::cov
