# Runs invoiceform under Xvfb on fresh demo data: the window opens and closes itself, then the
# screenshot of the page is kept as WORK/invoice-form.png. Both programs are given the date the
# scripts are written for, so that nothing here reads the clock.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${INVOICECTL} init ${WORK}/shared --demo --today 2026-12-22
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "invoicectl init failed: ${rc}")
endif()
set(common --data ${WORK}/shared --private-root ${WORK}/private --user smoke --today 2026-12-22)
execute_process(COMMAND ${XVFB_RUN} -a ${INVOICEFORM} ${common} --quit-after 1500
                RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "invoiceform in Xvfb exited with ${rc}")
endif()
execute_process(COMMAND ${XVFB_RUN} -a ${INVOICEFORM} ${common} --screenshot ${WORK}/invoice-form.png
                RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/invoice-form.png)
  message(FATAL_ERROR "invoiceform --screenshot in Xvfb failed: ${rc}")
endif()
message(STATUS "screenshot kept in ${WORK}/invoice-form.png")
