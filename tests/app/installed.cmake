# The programs as a package installs them: installed into a staging directory with DESTDIR,
# then run from there. invoicectl's help, an init and a check; the window program says so
# where there is no display, and on one (Xvfb) opens its window; the desktop entry and the
# icon are where desktops look.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/stage
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${out}${err}")
endif()
set(bin ${WORK}/stage/usr/bin)
foreach(file bin/invoicectl bin/invoiceform share/applications/invoiceform.desktop
             share/icons/hicolor/scalable/apps/invoiceform.svg)
  if(NOT EXISTS ${WORK}/stage/usr/${file})
    message(FATAL_ERROR "not installed: /usr/${file}")
  endif()
endforeach()
file(READ ${WORK}/stage/usr/share/applications/invoiceform.desktop entry)
if(NOT entry MATCHES "\nExec=invoiceform\n" OR NOT entry MATCHES "\nIcon=invoiceform\n")
  message(FATAL_ERROR "the desktop entry does not start invoiceform with its icon: ${entry}")
endif()

function(run expected_rc expected_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          --unset=QT_QPA_PLATFORM ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL expected_rc OR NOT "${out}${err}" MATCHES "${expected_text}")
    message(FATAL_ERROR "${ARGN}: expected status ${expected_rc} and '${expected_text}', saw "
                        "${rc}: ${out}${err}")
  endif()
endfunction()
run(0 "Usage: .*invoicectl" ${bin}/invoicectl --help)
run(0 "Installed MASTER.DB" ${bin}/invoicectl init ${WORK}/shared --demo --today 2026-12-22)
run(0 "All checks passed" ${bin}/invoicectl check ${WORK}/shared)
run(2 "needs a display" ${bin}/invoiceform --data ${WORK}/shared)
# The installed window opens on a display (Xvfb) and closes itself.
execute_process(COMMAND ${XVFB_RUN} -a ${bin}/invoiceform --data ${WORK}/shared
                        --private-root ${WORK}/private --user smoke --today 2026-12-22
                        --quit-after 1500
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed invoiceform in Xvfb exited with ${rc}: ${out}${err}")
endif()
