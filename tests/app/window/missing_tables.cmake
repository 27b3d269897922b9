# invoiceform on a directory without the invoice tables: the store's message on stderr and
# exit status 3, no window.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/shared)
execute_process(COMMAND ${INVOICEFORM} --data ${WORK}/shared --private-root ${WORK}/private
                        --quit-after 60000
                RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 3)
  message(FATAL_ERROR "expected exit status 3, saw ${rc}: ${err}")
endif()
if(NOT err MATCHES "invoiceform: No tables are installed in ")
  message(FATAL_ERROR "expected the store's message, saw: ${err}")
endif()
