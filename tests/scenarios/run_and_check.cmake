# Plays SCRIPT on a shared directory of its own (DATA, emptied first), then has
# `invoicectl check` look at what it left: the store must be sound after every scenario.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${CMD} run --data ${DATA} --today 2026-12-22 ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scenario ended with status ${status}\n${out}${err}")
endif()
execute_process(COMMAND ${CMD} check ${DATA} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "invoicectl check found problems after the scenario (status ${status})\n${out}${err}")
endif()
