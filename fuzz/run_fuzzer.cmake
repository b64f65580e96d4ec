# One bounded fuzzing session (the fuzz_NAME tests): runs the target FUZZER
# for SECONDS on the inputs it found before (FOUND, which also receives the
# new ones and any crash) and its seed corpus (CORPUS), with its output in
# FOUND.log, where scripts/fuzz reads the figures of the run.
file(MAKE_DIRECTORY ${FOUND} ${CORPUS})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -artifact_prefix=${FOUND}/ ${FOUND} ${CORPUS}
  OUTPUT_FILE ${FOUND}.log ERROR_FILE ${FOUND}.log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); see ${FOUND}.log")
endif()
