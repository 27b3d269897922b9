# Plays the dated scenarios with the machine's clock set years away from the date they are
# written for, through the driver (given --today) and through the window (whose tests fix
# the date): a test that reads the real clock fails here at once, whatever day it runs.
set(fake faketime -f "@2031-07-04 12:00:00")
set(ENV{FAKETIME_DONT_FAKE_MONOTONIC} 1)
# The faking library goes in front of the sanitizers' runtime.
set(ENV{ASAN_OPTIONS} "verify_asan_link_order=0")

# The faked clock must be in force, or this test would prove nothing.
execute_process(COMMAND ${fake} date -u +%Y RESULT_VARIABLE status OUTPUT_VARIABLE year)
string(STRIP "${year}" year)
if(NOT status EQUAL 0 OR NOT year STREQUAL "2031")
  message(FATAL_ERROR "faketime did not set the clock: saw year '${year}' (status ${status})")
endif()

foreach(script invoice_new_invoice invoice_touch_depart)
  file(REMOVE_RECURSE ${WORK}/${script})
  file(MAKE_DIRECTORY ${WORK}/${script})
  execute_process(COMMAND ${fake} ${INVOICECTL} run --data ${WORK}/${script} --today 2026-12-22
                          ${SCENARIOS}/${script}.txt
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${script} through the driver ended with status ${status}\n${out}${err}")
  endif()
endforeach()

execute_process(COMMAND ${fake} ${WINDOW_TEST} --gtest_filter=*WindowScripts*
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the window's scenario tests ended with status ${status}\n${out}${err}")
endif()
