# fuzz_replay's command line as every program of the build reads it: --help
# (or -h) prints the use on standard output and ends with 0; a mistyped
# option is refused with the use on standard error and 2.
#   cmake -DREPLAY=<fuzz_replay> -P replay_use_test.cmake
foreach(help --help -h)
  execute_process(COMMAND ${REPLAY} ${help} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: fuzz_replay" OR NOT err STREQUAL "")
    message(FATAL_ERROR "fuzz_replay ${help}: status ${status}\nout: ${out}\nerr: ${err}")
  endif()
  if(NOT out MATCHES "targets: [a-z_]+")
    message(FATAL_ERROR "fuzz_replay ${help} names no target:\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${REPLAY} layout_file --bogus RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "fuzz_replay: unknown option --bogus" OR NOT err MATCHES "usage: fuzz_replay"
   OR NOT out STREQUAL "")
  message(FATAL_ERROR "fuzz_replay --bogus: status ${status}\nout: ${out}\nerr: ${err}")
endif()
