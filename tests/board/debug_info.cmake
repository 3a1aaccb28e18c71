# The board image carries DWARF line and variable information in its ELF, and the raw image
# for the board's loader is byte for byte the one a build without debug information gives.
#   cmake -DSRC=<source dir> -DOUT=<scratch dir> -DELF=out/meter.elf -DBIN=out/meter.bin -P debug_info.cmake
foreach(v SRC OUT ELF BIN)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "debug_info.cmake needs -D${v}=...")
  endif()
endforeach()

# Source lines and variables: addr2line names the file and line of mainTask, and the
# debug information describes the application's globals.
execute_process(COMMAND arm-none-eabi-nm ${ELF} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
string(REGEX MATCH "([0-9a-f]+) T _Z8mainTaskv" _ "${syms}")
if(rc OR NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${ELF}: no mainTask symbol")
endif()
execute_process(COMMAND arm-none-eabi-addr2line -e ${ELF} 0x${CMAKE_MATCH_1} OUTPUT_VARIABLE line)
if(NOT line MATCHES "/firmware/[a-z_]+\\.cpp:[0-9]+")
  message(FATAL_ERROR "${ELF}: addr2line does not place mainTask in a source line: ${line}")
endif()
execute_process(COMMAND arm-none-eabi-readelf --debug-dump=info ${ELF} OUTPUT_VARIABLE info)
foreach(var parking_space rtc_time printTicketFlag)
  if(NOT info MATCHES "DW_AT_name[^\n]*: ${var}\n")
    message(FATAL_ERROR "${ELF}: no debug information for the variable ${var}")
  endif()
endforeach()

# The same image built without -g, in a build tree of its own.
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${OUT}/build -DCMAKE_TOOLCHAIN_FILE=${SRC}/cmake/arm-none-eabi.cmake
          -DCMAKE_BUILD_TYPE=Release -DMETER_DEBUG_INFO=OFF -DMETER_OUT_DIR=${OUT}/out
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the build without debug information failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUT}/build --target meter -j 4
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the image without debug information failed:\n${log}")
endif()
file(SIZE ${ELF} with_g)
file(SIZE ${OUT}/out/meter.elf without_g)
if(NOT with_g GREATER without_g)
  message(FATAL_ERROR "the ELF with debug information (${with_g} bytes) is not larger than without (${without_g})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BIN} ${OUT}/out/meter.bin RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${BIN} differs from the image built without debug information (${OUT}/out/meter.bin)")
endif()
message(STATUS "meter.elf has line and variable information; meter.bin is the same as without -g "
               "(ELF ${with_g} / ${without_g} bytes)")
