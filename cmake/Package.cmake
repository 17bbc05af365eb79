# Installing, the Debian package and the checks of both.
# `cmake --install` (and `make install`) puts bin/tarifex and
# share/man/man1/tarifex.1 under the prefix, DESTDIR honoured;
# `make package` builds tarifex_<version>_<arch>.deb in the build tree.

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/tarifex.1 DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarifex)
set(CPACK_PACKAGE_VENDOR "Quorx Crew")
set(CPACK_PACKAGE_CONTACT "Quorx Crew <crew@quorx.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "courier crew's fee calculator for mailbox operators")
# The lines below the summary; CPack indents them and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen, keyboard-driven program for an 80x25 colour text screen
with the PC character set (code page 437). After an animated intro it
computes the monthly fee a courier crew asks for delivering files to a
mailbox (BBS), from the mailbox's modem type and the monthly volume, and
shows the crew's credits and how to join it.

It runs in UTF-8 terminals and, with raw CP437 output, as a bulletin-board
door over standard input and output.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The architecture comes from dpkg; the library dependencies from
# dpkg-shlibdeps, which reads the ELF files with the help of file(1).
find_program(TARIFEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TARIFEX_FILE_COMMAND file)
if(TARIFEX_DPKG_SHLIBDEPS AND TARIFEX_FILE_COMMAND)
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
                     ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    # Both run the build tree's install script, which writes its manifest there.
    set_tests_properties(InstallCheck PackageCheck PROPERTIES RESOURCE_LOCK tarifex-install)
  endif()
  add_test(NAME DoorExample
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/door-example.sh $<TARGET_FILE_DIR:tarifex>)
endif()
