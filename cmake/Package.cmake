# Installing, the Debian package and the checks of both.
# `cmake --install` (and `make install`) puts bin/tarifex,
# share/man/man1/tarifex.1.gz, the bash completion and, in
# share/doc/tarifex, the copyright file and changelog.gz under the prefix,
# DESTDIR honoured; `make package` builds tarifex_<version>_<arch>.deb in
# the build tree.

# Compressed as Debian wants them: gzip -9, no name or time stamp inside, so
# that the same sources give the same bytes.
find_program(TARIFEX_GZIP gzip REQUIRED)
set(TARIFEX_PACKAGING ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(pair "man/tarifex.1;tarifex.1" "packaging/changelog;changelog")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${TARIFEX_PACKAGING}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${TARIFEX_PACKAGING}/${name}
    COMMAND ${TARIFEX_GZIP} -9nf ${TARIFEX_PACKAGING}/${name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
endforeach()
add_custom_target(tarifex-compressed-docs ALL
  DEPENDS ${TARIFEX_PACKAGING}/tarifex.1.gz ${TARIFEX_PACKAGING}/changelog.gz)

install(FILES ${TARIFEX_PACKAGING}/tarifex.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${TARIFEX_PACKAGING}/changelog.gz
        DESTINATION share/doc/tarifex)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tarifex.bash-completion
        DESTINATION share/bash-completion/completions RENAME tarifex)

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
endif()
