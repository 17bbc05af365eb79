# The door's examples for the sysop, installed with the documentation, and
# the check of the telnet service's systemd units and of a real telnet client.
set(TARIFEX_EXAMPLES share/doc/tarifex/examples)
install(FILES docs/doors.md docs/callers.md DESTINATION share/doc/tarifex)
install(FILES contrib/systemd/tarifex.socket contrib/systemd/tarifex@.service DESTINATION ${TARIFEX_EXAMPLES}/systemd)
install(FILES contrib/xinetd/tarifex DESTINATION ${TARIFEX_EXAMPLES}/xinetd)
install(FILES contrib/synchronet/install-xtrn.ini DESTINATION ${TARIFEX_EXAMPLES}/synchronet)

if(TARIFEX_TESTS AND NOT TARIFEX_SANITIZE)
  add_test(NAME SystemdUnits
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/systemd-units.sh ${CMAKE_CURRENT_SOURCE_DIR} $<TARGET_FILE:tarifex>)
  set_tests_properties(SystemdUnits PROPERTIES SKIP_RETURN_CODE 77)
  # A real PuTTY under Xvfb as the telnet service's caller.
  add_test(NAME PuttyCaller COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/putty-check.sh $<TARGET_FILE:tarifex>)
  set_tests_properties(PuttyCaller PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endif()
