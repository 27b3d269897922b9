# Runs `CMD run SCRIPT` on the date the scripts are written for and checks its exit status and
# that its output matches OUTPUT.
execute_process(COMMAND ${CMD} run --today 2026-12-22 ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match \"${OUTPUT}\":\n${out}")
endif()
