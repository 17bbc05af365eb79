# The door's examples for the sysop, installed with the documentation, and
# the check of the telnet service's systemd units and of a real telnet client.
set(TARIFEX_EXAMPLES share/doc/tarifex/examples)
install(FILES contrib/systemd/tarifex.socket DESTINATION ${TARIFEX_EXAMPLES}/systemd)
# The door server for other boards' RLogin gateways (docs/door-server.md).
install(FILES contrib/systemd/tarifex-rlogin.socket DESTINATION ${TARIFEX_EXAMPLES}/systemd)

# The README and the pages, true for the install: its paths (make install's
# prefix, the package's /usr), links only to pages installed with them, the
# rest to the home page. tools/ship-page writes each when installing, into
# the build tree, and it is installed from there.
set(TARIFEX_PAGES README.md docs/doors.md docs/callers.md docs/ssh.md docs/door-server.md docs/boards/enigma.md docs/boards/wwiv.md
    docs/boards/magicka.md docs/boards/maximus.md docs/boards/synchronet.md docs/boards/mystic.md
    docs/boards/talisman.md)
string(REPLACE ";" " " tarifex_pages "${TARIFEX_PAGES}")
foreach(page ${TARIFEX_PAGES})
  string(REGEX REPLACE "^docs/" "" name ${page})
  get_filename_component(folder ${name} DIRECTORY)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/pages/${name})
  install(CODE "
    file(MAKE_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}/pages/${folder}\")
    execute_process(COMMAND sh \"${CMAKE_CURRENT_SOURCE_DIR}/tools/ship-page\" installed ${page} ${name} \"${tarifex_pages}\"
                            \"\${CMAKE_INSTALL_PREFIX}/bin/tarifex\" \"\${CMAKE_INSTALL_PREFIX}/share/doc/tarifex\"
                            \"${PROJECT_HOMEPAGE_URL}\"
                    OUTPUT_FILE \"${staged}\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"${staged}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/tarifex/${folder}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
endforeach()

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
tarifex_install_example(contrib/systemd/tarifex-rlogin@.service.in systemd tarifex-rlogin@.service)
tarifex_install_example(contrib/xinetd/tarifex-rlogin.in xinetd tarifex-rlogin)
tarifex_install_example(contrib/synchronet/install-xtrn.ini.in synchronet install-xtrn.ini)
# Callers over SSH: the sshd drop-in and its ForceCommand (docs/ssh.md).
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
