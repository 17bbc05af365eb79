# Installing, uninstalling, the Debian package and the checks of them.
# `cmake --install` (and `make install`) puts bin/tarifex,
# share/man/man1/tarifex.1.gz, the bash completion, lintian's overrides and,
# in share/doc/tarifex, the copyright file and changelog.gz under the prefix
# (cmake/Door.cmake adds the README, the pages and the examples), DESTDIR
# honoured; the uninstall target removes them again; `make package` builds
# tarifex_<version>_<arch>.deb in the build tree.

# Compressed as Debian wants them: gzip -9, no name or time stamp inside, so
# that the same sources give the same bytes.
find_program(TARIFEX_GZIP gzip REQUIRED)
set(TARIFEX_PACKAGING ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(pair "packaging/changelog;changelog")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${TARIFEX_PACKAGING}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${TARIFEX_PACKAGING}/${name}
    COMMAND ${TARIFEX_GZIP} -9nf ${TARIFEX_PACKAGING}/${name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
endforeach()
add_custom_target(tarifex-compressed-docs ALL DEPENDS ${TARIFEX_PACKAGING}/changelog.gz)

# The manual page names the paths of the install (cmake/Door.cmake fills
# them in, as for the pages), so it is compressed when installing.
install(CODE "
  execute_process(COMMAND sh \"${CMAKE_CURRENT_SOURCE_DIR}/tools/ship-page\" installed man/tarifex.1 tarifex.1 \"\"
                          \"\${CMAKE_INSTALL_PREFIX}/bin/tarifex\" \"\${CMAKE_INSTALL_PREFIX}/share/doc/tarifex\"
                          \"${PROJECT_HOMEPAGE_URL}\"
                  OUTPUT_FILE \"${TARIFEX_PACKAGING}/tarifex.1\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND \"${TARIFEX_GZIP}\" -9nf \"${TARIFEX_PACKAGING}/tarifex.1\" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL \"${TARIFEX_PACKAGING}/tarifex.1.gz\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${TARIFEX_PACKAGING}/changelog.gz
        DESTINATION share/doc/tarifex)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tarifex.bash-completion
        DESTINATION share/bash-completion/completions RENAME tarifex)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tarifex.lintian-overrides
        DESTINATION share/lintian/overrides RENAME tarifex)
# The compiler's version notes (.comment) say nothing to a user; Debian's
# tools strip them from every program, and so does the install here.
find_program(TARIFEX_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(TARIFEX_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${TARIFEX_OBJCOPY}\" --remove-section=.comment
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarifex\" COMMAND_ERROR_IS_FATAL ANY)")
endif()

# What `make uninstall` removes: the files of CMake's install manifest of the
# last install, then the directories that leaves empty, up to its prefix.
# The manifest leaves out DESTDIR, so the install notes both down beside it.
install(CODE "file(WRITE \"${CMAKE_BINARY_DIR}/install_destination.cmake\"
                   \"set(destdir [[\$ENV{DESTDIR}]])\\nset(prefix [[\${CMAKE_INSTALL_PREFIX}]])\\n\")")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Uninstall.cmake VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarifex)
set(CPACK_PACKAGE_VENDOR "Quorx Crew")
set(CPACK_PACKAGE_CONTACT "Quorx Crew <crew@quorx.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "courier crew's fee calculator for BBS operators, also a BBS door")
# The lines below the summary; CPack indents them and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen, keyboard-driven program for an 80x25 colour text screen
with the PC character set (code page 437). After an animated intro it
computes the monthly fee a courier crew asks for delivering files to a
mailbox (BBS), from the mailbox's modem type and the monthly volume, and
shows the crew's credits and how to join it.

It runs in UTF-8 terminals; as a door of bulletin-board systems, which
reads their drop files (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) and sends raw
CP437 over standard input and output or a socket; and as a telnet service
of its own under systemd or xinetd, for which examples are included. With
--fees it prints the fees as a table, CSV or JSON.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The architecture comes from dpkg; the library dependencies from
# dpkg-shlibdeps, which reads the ELF files with the help of file(1).
# A cross build (Raspberry Pi) takes both from its toolchain file:
# dpkg-shlibdeps knows only the build machine's libraries, and make dist
# checks the program needs no more than they say.
find_program(TARIFEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TARIFEX_FILE_COMMAND file)
if(CMAKE_CROSSCOMPILING AND TARIFEX_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARIFEX_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TARIFEX_DEB_DEPENDS}")
  # armhf also installs on ARMv6 (the Raspberry Pi 1 and Zero), which the
  # program cannot run on: the description says so and preinst refuses.
  if(TARIFEX_DEB_ARCH STREQUAL armhf)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

This armhf package needs an ARMv7 processor or later (Raspberry Pi 2 and
later, Zero 2); it refuses to install on ARMv6 (Raspberry Pi 1, Zero).")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/armhf/preinst)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
elseif(TARIFEX_DPKG_SHLIBDEPS AND TARIFEX_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# The checks run on the optimised build only: a package of a sanitizer
# build says nothing new, and the door example runs in both.
if(TARIFEX_TESTS)
  if(NOT TARIFEX_SANITIZE)
    add_test(NAME InstallCheck
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/install-check.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
    add_test(NAME PackageCheck
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/package-check.sh
                     ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_CURRENT_SOURCE_DIR})
    # Both run the build tree's install script, which writes its manifest there.
    set_tests_properties(InstallCheck PackageCheck PROPERTIES RESOURCE_LOCK tarifex-install)
    add_test(NAME PackagerBuildCheck
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/packager-build-check.sh ${CMAKE_COMMAND}
                     ${CMAKE_CPACK_COMMAND} ${CMAKE_CXX_COMPILER} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION})
  endif()
  add_test(NAME DoorExample
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/door-example.sh $<TARGET_FILE_DIR:tarifex>)
  # --help, the manual page, the README and the bash completion agree.
  add_test(NAME OptionsCheck
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/options-check.sh $<TARGET_FILE:tarifex> ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME DocsLinks COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/docs-links.sh ${CMAKE_CURRENT_SOURCE_DIR})
  # What tools/setup would install on a bare machine, for building and for the tests.
  add_test(NAME SetupCheck COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/setup-check.sh ${CMAKE_CURRENT_SOURCE_DIR})
endif()
