# The Windows program's version resource (windows/tarifex.rc.in): its name
# and version, as Explorer's Properties and the boards show them.
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarifex.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tarifex.rc @ONLY)
target_sources(tarifex PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tarifex.rc)
