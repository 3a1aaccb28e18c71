# Turns the boot monitor's raw binary into a C++ array, so that boardsim is self-contained.
# -DIN=monitor.bin -DOUT=monitor_rom.cpp -DLIMIT=<ROM size in bytes>
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
if(size GREATER LIMIT)
  message(FATAL_ERROR "boot monitor is ${size} bytes, the ROM holds ${LIMIT}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from sim/board/monitor.S: the boot monitor ROM image.\n"
  "#include <cstddef>\n#include <cstdint>\n"
  "namespace sim {\nextern const uint8_t kMonitorRom[] = {${bytes}};\n"
  "extern const size_t kMonitorRomSize = ${size};\n}  // namespace sim\n")
