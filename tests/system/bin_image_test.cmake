# The board's raw image (out/meter.bin, as its loader takes it) runs a sale to the same
# console output, byte for byte, and the same screen as the ELF.
#   cmake -DBOARDSIM=... -DELF=meter.elf -DBIN=meter.bin -DSCRIPT=... -DDIR=... -P bin_image_test.cmake
file(MAKE_DIRECTORY ${DIR})
foreach(image ELF BIN)
  execute_process(COMMAND ${BOARDSIM} --fast --quiet --serial none --serial-log ${DIR}/${image}.log
                          --screenshot ${DIR}/${image}.png --script ${SCRIPT} ${${image}}
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "boardsim on ${${image}} exited with ${status}")
  endif()
endforeach()
foreach(what log png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/ELF.${what} ${DIR}/BIN.${what} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the ${what} of the .bin run differs from the ELF's: ${DIR}/ELF.${what} ${DIR}/BIN.${what}")
  endif()
endforeach()
file(SIZE ${DIR}/ELF.log size)
if(size LESS 1000)
  message(FATAL_ERROR "${DIR}/ELF.log holds only ${size} bytes: the sale did not run")
endif()
message(STATUS "the .bin and the ELF ran the sale alike (${size} bytes of console output)")
