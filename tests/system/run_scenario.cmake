# Runs one scenario on boardsim and checks its exit status.
#   cmake -DBOARDSIM=... -DSCRIPT=... -DIMAGE=... [-DBOTH_WAYS=DIR] [-DSTRICT=1] [-DVARIANT=OPTIONS]
#         [-DARTIFACTS=DIR] -P run_scenario.cmake
# The leading comment lines of the script may say `# args: OPTIONS` (added to the command
# line) and `# exit: N` (the status expected, default 0).
# With STRICT the runs are --strict: a guest error or unimplemented access ends them (3).
# VARIANT: more boardsim options (a chip variant, a CPI) for a run of the variant matrix.
# With BOTH_WAYS the scenario runs twice, with fast-forward and with --no-fast-forward, each
# leaving its serial log, final screen and statistics in DIR; both must end with the status
# expected, and the two runs must agree byte for byte: UART0's output, the screen, the
# instructions run and the virtual time.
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

if(STRICT)
  list(APPEND extra_args --strict)
endif()
if(DEFINED VARIANT)
  separate_arguments(variant_args UNIX_COMMAND "${VARIANT}")
  list(APPEND extra_args ${variant_args})
endif()

# With BOARDSIM_COVERAGE_DIR in the environment (scripts/coverage, make coverage) the run
# also leaves its lcov tracefile there, named IMAGE.NAME.info after the script.
if(NOT "$ENV{BOARDSIM_COVERAGE_DIR}" STREQUAL "")
  get_filename_component(script_dir ${SCRIPT} DIRECTORY)
  get_filename_component(script_image ${script_dir} NAME)
  get_filename_component(script_name ${SCRIPT} NAME_WLE)
  list(APPEND extra_args --coverage $ENV{BOARDSIM_COVERAGE_DIR}/${script_image}.${script_name}.info)
endif()

# A failed expect-screen keeps its pictures in the build tree, not beside the committed ones.
if(DEFINED ARTIFACTS)
  file(MAKE_DIRECTORY ${ARTIFACTS})
  list(APPEND extra_args --artifacts ${ARTIFACTS})
endif()

function(run_once label more)
  set(cmd ${BOARDSIM} --fast --serial none ${extra_args} ${more} --script ${SCRIPT} ${IMAGE})
  string(REPLACE ";" " " shown "${cmd}")
  message(STATUS "${shown}")
  execute_process(COMMAND ${cmd} RESULT_VARIABLE status)
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "boardsim${label} exited with ${status}, expected ${expected}")
  endif()
endfunction()

# A coverage run writes its tracefile once: both ways would write the same file.
if(NOT DEFINED BOTH_WAYS OR NOT "$ENV{BOARDSIM_COVERAGE_DIR}" STREQUAL "")
  run_once("" "")
  return()
endif()

file(MAKE_DIRECTORY ${BOTH_WAYS})
foreach(way ff plain)
  set(more --serial-log ${BOTH_WAYS}/${way}.log --screenshot ${BOTH_WAYS}/${way}.png --stats ${BOTH_WAYS}/${way}.json)
  if(way STREQUAL "plain")
    list(APPEND more --no-fast-forward)
    run_once(" --no-fast-forward" "${more}")
  else()
    run_once("" "${more}")
  endif()
endforeach()
foreach(what log png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BOTH_WAYS}/ff.${what} ${BOTH_WAYS}/plain.${what}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "with and without --no-fast-forward the ${what} files differ: ${BOTH_WAYS}/ff.${what} ${BOTH_WAYS}/plain.${what}")
  endif()
endforeach()
foreach(way ff plain)
  file(READ ${BOTH_WAYS}/${way}.json stats)
  if(NOT stats MATCHES "\"instructions\": ([0-9]+), \"virtual_time_ns\": ([0-9]+), \"cycles\": ([0-9]+),")
    message(FATAL_ERROR "${BOTH_WAYS}/${way}.json: no instructions, virtual time and cycles in '${stats}'")
  endif()
  set(${way}_stats "${CMAKE_MATCH_1} instructions, ${CMAKE_MATCH_2} ns, ${CMAKE_MATCH_3} cycles")
endforeach()
if(NOT ff_stats STREQUAL plain_stats)
  message(FATAL_ERROR "with fast-forward ${ff_stats}, without ${plain_stats}")
endif()
message(STATUS "the same both ways: ${ff_stats}")
