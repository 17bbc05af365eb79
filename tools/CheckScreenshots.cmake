# Regenerates the screenshots into FRESH and compares them, file by file and
# byte for byte, with the COMMITTED ones. MISSING: why the tool could not be
# built, reported as a failure.
if(MISSING)
  message(FATAL_ERROR "${MISSING}")
endif()
file(REMOVE_RECURSE "${FRESH}")
execute_process(COMMAND "${TOOL}" "${FRESH}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarifex-screenshots failed (${status})")
endif()

file(GLOB fresh RELATIVE "${FRESH}" "${FRESH}/*.svg")
file(GLOB committed RELATIVE "${COMMITTED}" "${COMMITTED}/*.svg")
list(SORT fresh)
list(SORT committed)
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "docs/screenshots holds [${committed}], the program gives [${fresh}]: run make screenshots")
endif()
set(differ "")
foreach(name IN LISTS fresh)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FRESH}/${name}" "${COMMITTED}/${name}"
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differ "${name}")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "no longer what the program shows: ${differ}\n"
                      "compare ${FRESH} with docs/screenshots, then run make screenshots")
endif()
list(LENGTH fresh count)
message(STATUS "${count} screenshots match the program")
