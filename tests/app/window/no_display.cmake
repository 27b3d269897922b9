# invoiceform where there is no display: a message that says so and names the headless demo,
# and exit status 2, before it touches any store.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM
                        ${INVOICEFORM} --data ${WORK}/shared --private-root ${WORK}/private
                RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "expected exit status 2, saw ${rc}: ${err}")
endif()
if(NOT err MATCHES "needs a display" OR NOT err MATCHES "make run")
  message(FATAL_ERROR "expected the missing display and the headless demo named, saw: ${err}")
endif()
if(EXISTS ${WORK}/shared)
  message(FATAL_ERROR "the shared directory was made although no window could open")
endif()
