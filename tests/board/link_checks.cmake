# The board link's own checks: a good image links (with .bss loaded and entry main); an image
# with a static constructor, or with lcd_buffer across a 4 MB boundary, is refused.
set(flags -mcpu=arm7tdmi -marm -ffreestanding -fno-exceptions -fno-rtti -O2 -nostdlib -nostartfiles
          -I${SRC}/firmware/BSP/include -I${SRC}/firmware/board -T${SRC}/firmware/board/meter.ld)
file(MAKE_DIRECTORY ${OUT})

function(link name expect_ok extra)
  execute_process(COMMAND arm-none-eabi-g++ ${flags} ${extra} ${SRC}/tests/board/${name}.cpp -lgcc -o ${OUT}/${name}.elf
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: expected to link, failed:\n${err}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: expected the link to be refused, it linked")
  endif()
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

link(good TRUE "")
execute_process(COMMAND ${CMAKE_COMMAND} -DIMAGE=${OUT}/good.elf -P ${SRC}/cmake/check-image.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "good: image check failed")
endif()

link(ctor FALSE "")
if(NOT last_err MATCHES "static constructors are not allowed")
  message(FATAL_ERROR "ctor: refused for another reason:\n${last_err}")
endif()

# Push the frame buffer so that it starts 100 bytes before a 4 MB boundary.
link(misplaced_buffer FALSE "-Wl,--section-start=.lcd_buffer=0x0C3FFF9C")
if(NOT last_err MATCHES "one 4 MB region")
  message(FATAL_ERROR "misplaced_buffer: refused for another reason:\n${last_err}")
endif()
message(STATUS "board link checks passed")
