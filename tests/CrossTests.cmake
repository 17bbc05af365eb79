# The unit tests of a cross build (Raspberry Pi), run under the toolchain's
# emulator (qemu-user). Debian's libgtest-dev is for the build machine only,
# so googletest is built here from its sources. The tests that read the
# screen back through libvterm or start the program on a pseudo-terminal
# stay in the native build: they test the terminal's side, and the program
# they start would need the emulator too.
set(TARIFEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources (Debian: googletest)")
if(NOT EXISTS ${TARIFEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "a cross build's tests need googletest's sources in ${TARIFEX_GOOGLETEST_SOURCE} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARIFEX_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
# Our warnings are errors for our code; GCC 12 warns falsely (-Wrestrict) in
# googletest's own.
target_compile_options(gtest PRIVATE -Wno-error -Wno-restrict)
target_compile_options(gtest_main PRIVATE -Wno-error -Wno-restrict)

# Those are the sources that include the libvterm screen or the
# pseudo-terminal and pipe runners, directly or through another helper
# header, and those helpers' own sources.
set(terminal_side VtermScreen PtyProcess PipeRun)
file(GLOB helper_headers ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
foreach(round 1 2 3)
  list(JOIN terminal_side "|" names)
  foreach(header ${helper_headers})
    file(STRINGS ${header} uses REGEX "#include \"support/(${names})\\.h\"")
    get_filename_component(name ${header} NAME_WE)
    if(uses)
      list(APPEND terminal_side ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES terminal_side)
endforeach()
list(JOIN terminal_side "|" names)
foreach(file ${TEST_SOURCES})
  file(STRINGS ${file} uses REGEX "#include \"support/(${names})\\.h\"")
  if(uses OR file MATCHES "/support/(${names})\\.cpp$")
    list(REMOVE_ITEM TEST_SOURCES ${file})
  endif()
endforeach()
add_executable(tarifex_tests ${TEST_SOURCES})
target_link_libraries(tarifex_tests PRIVATE tarifex_core GTest::gtest GTest::gtest_main)
target_include_directories(tarifex_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The fee tests count where plain double steps, each rounded, miss the
# program's amounts; GCC for arm fuses a * b + c into one rounding unless told.
target_compile_options(tarifex_tests PRIVATE -ffp-contract=off)
target_compile_definitions(tarifex_tests PRIVATE FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")

include(GoogleTest)
# Discovery runs the test program under the emulator as well.
gtest_discover_tests(tarifex_tests DISCOVERY_TIMEOUT 120)

# The program itself on this architecture: the fees of every modem type and
# volume as the native build prints them (char signedness, alignment, the
# six-byte reals). TARIFEX_NATIVE_BINARY names the native build's program.
if(TARIFEX_NATIVE_BINARY)
  add_test(NAME FeesMatchNative
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fees-match.sh ${TARIFEX_INSIDER_CODE} ${TARIFEX_NATIVE_BINARY} ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:tarifex>)
endif()

# The program on a terminal, as a caller sees it: through a throwaway sshd
# and ssh -tt (tests/ssh), the main menu in CP437 and in UTF-8, then '4'.
# sshd starts a command, so the emulator goes into a small script. Needs
# root, like the native build's SshLogin; skipped without.
string(JOIN " " TARIFEX_EMULATOR_LINE ${CMAKE_CROSSCOMPILING_EMULATOR})
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarifex-emulated
     CONTENT "#!/bin/sh\nexec ${TARIFEX_EMULATOR_LINE} $<TARGET_FILE:tarifex> \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_test(NAME SshLogin COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/ssh/ssh-login.sh ${CMAKE_CURRENT_BINARY_DIR}/tarifex-emulated)
set_tests_properties(SshLogin PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 COST 1000)
