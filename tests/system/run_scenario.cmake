# Runs one scenario on boardsim and checks its exit status.
#   cmake -DBOARDSIM=... -DSCRIPT=... -DIMAGE=... -P run_scenario.cmake
# The leading comment lines of the script may say `# args: OPTIONS` (added to the command
# line) and `# exit: N` (the status expected, default 0).
foreach(v BOARDSIM SCRIPT IMAGE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_scenario.cmake: ${v} is not set")
  endif()
endforeach()

file(STRINGS ${SCRIPT} lines)
set(extra_args "")
set(expected 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^#")
    break()  # the directives are in the leading comments only
  endif()
  if(line MATCHES "^#[ \t]*args:(.*)$")
    separate_arguments(more UNIX_COMMAND "${CMAKE_MATCH_1}")
    list(APPEND extra_args ${more})
  elseif(line MATCHES "^#[ \t]*exit:[ \t]*([0-9]+)[ \t]*$")
    set(expected ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#[ \t]*exit:")
    message(FATAL_ERROR "${SCRIPT}: '# exit:' needs a number: ${line}")
  endif()
endforeach()

# With BOARDSIM_COVERAGE_DIR in the environment (scripts/coverage, make coverage) the run
# also leaves its lcov tracefile there, named IMAGE.NAME.info after the script.
if(NOT "$ENV{BOARDSIM_COVERAGE_DIR}" STREQUAL "")
  get_filename_component(script_dir ${SCRIPT} DIRECTORY)
  get_filename_component(script_image ${script_dir} NAME)
  get_filename_component(script_name ${SCRIPT} NAME_WLE)
  list(APPEND extra_args --coverage $ENV{BOARDSIM_COVERAGE_DIR}/${script_image}.${script_name}.info)
endif()

set(cmd ${BOARDSIM} --fast --serial none ${extra_args} --script ${SCRIPT} ${IMAGE})
string(REPLACE ";" " " shown "${cmd}")
message(STATUS "${shown}")
execute_process(COMMAND ${cmd} RESULT_VARIABLE status)
if(NOT status STREQUAL "${expected}")
  message(FATAL_ERROR "boardsim exited with ${status}, expected ${expected}")
endif()
