# Plays SCRIPT on a store of its own, then has `invoicectl check` look at what it left: the
# store must be sound after every scenario. The store is the directory DATA (emptied first) or
# the server database STORE.
if(DEFINED STORE)
  set(where --store ${STORE})
  set(checked --store ${STORE})
else()
  file(REMOVE_RECURSE ${DATA})
  file(MAKE_DIRECTORY ${DATA})
  set(where --data ${DATA})
  set(checked ${DATA})
endif()
execute_process(COMMAND ${CMD} run ${where} --today 2026-12-22 ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scenario ended with status ${status}\n${out}${err}")
endif()
execute_process(COMMAND ${CMD} check ${checked} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "invoicectl check found problems after the scenario (status ${status})\n${out}${err}")
endif()
