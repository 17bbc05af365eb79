# The door's examples for the sysop, installed with the documentation, and
# the check of the telnet service's systemd units and of a real telnet client.
set(TARIFEX_EXAMPLES share/doc/tarifex/examples)
install(FILES docs/doors.md docs/callers.md DESTINATION share/doc/tarifex)
install(FILES contrib/systemd/tarifex.socket DESTINATION ${TARIFEX_EXAMPLES}/systemd)

# The examples that run the program name it where it is installed. The
# prefix is known for certain only when installing: `make install` uses
# CMAKE_INSTALL_PREFIX, the Debian package /usr. So they are filled in then,
# into the build tree, and installed from there (DESTDIR honoured).
function(tarifex_install_example template subdirectory name)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/examples/${subdirectory}/${name})
  install(CODE "
    set(TARIFEX_BINARY \"\${CMAKE_INSTALL_PREFIX}/bin/tarifex\")
    set(TARIFEX_EXAMPLES_DIR \"\${CMAKE_INSTALL_PREFIX}/${TARIFEX_EXAMPLES}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${staged}\" @ONLY)
    file(INSTALL \"${staged}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TARIFEX_EXAMPLES}/${subdirectory}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
endfunction()
tarifex_install_example(contrib/systemd/tarifex@.service.in systemd tarifex@.service)
tarifex_install_example(contrib/xinetd/tarifex.in xinetd tarifex)
tarifex_install_example(contrib/synchronet/install-xtrn.ini.in synchronet install-xtrn.ini)
# Callers over SSH: the sshd drop-in and its ForceCommand (docs/ssh.md).
install(FILES docs/ssh.md DESTINATION share/doc/tarifex)
install(FILES contrib/ssh/tarifex-ssh DESTINATION ${TARIFEX_EXAMPLES}/ssh)
tarifex_install_example(contrib/ssh/tarifex.conf.in ssh tarifex.conf)

if(TARIFEX_TESTS AND NOT TARIFEX_SANITIZE)
  add_test(NAME SystemdUnits
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/systemd-units.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  # It runs the build tree's install script too (InstallCheck, PackageCheck).
  set_tests_properties(SystemdUnits PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK tarifex-install)
  # A real PuTTY under Xvfb as the telnet service's caller.
  add_test(NAME PuttyCaller COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/putty-check.sh $<TARGET_FILE:tarifex>)
  set_tests_properties(PuttyCaller PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
  # Callers over SSH with contrib/ssh, against a throwaway sshd (as root).
  add_test(NAME SshLogin COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/ssh/ssh-login.sh $<TARGET_FILE:tarifex>)
  set_tests_properties(SshLogin PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 COST 1000)
endif()
