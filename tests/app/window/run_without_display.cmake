# make run's script where there is no display: the headless demo plays, and the shared
# directory (here the default one under a home of the test's own) is left untouched.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data-home)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        XDG_DATA_HOME=${WORK}/data-home XDG_STATE_HOME=${WORK}/state-home
                        ${RUN_WINDOW} ${BINDIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "expected exit status 0, saw ${rc}: ${out}${err}")
endif()
if(NOT out MATCHES "through the headless driver")
  message(FATAL_ERROR "expected the headless demo, saw: ${out}${err}")
endif()
file(GLOB made ${WORK}/data-home/*)
if(made)
  message(FATAL_ERROR "the shared directory was set up although no window could open: ${made}")
endif()
