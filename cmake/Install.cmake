# `make install`: installs the build tree BUILD under PREFIX (below the
# DESTDIR of the environment, if any), and first notes down the folders the
# install is going to make, so that `make uninstall` removes those, once
# empty, and never a folder that was there before.
# Usage: cmake -DBUILD=<build tree> -DPREFIX=<prefix> -P Install.cmake
string(REGEX REPLACE "/+$" "" prefix "${PREFIX}")
set(destdir "$ENV{DESTDIR}")
set(made "${BUILD}/install_made_folders.txt")
set(stage "${BUILD}/install-stage")

# The folders its files go into: from an install into a stage of its own.
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the install into ${stage} failed")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}${prefix}/*")
set(folders "${destdir}${prefix}")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    string(REPLACE "${stage}" "${destdir}" path "${path}")
    list(APPEND folders "${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${stage}")

# Those missing now are the install's; so stay those an earlier install
# made that are still there.
set(ours "")
if(EXISTS "${made}")
  file(STRINGS "${made}" earlier)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "${folder}")
      list(APPEND ours "${folder}")
    endif()
  endforeach()
endif()
foreach(folder IN LISTS folders)
  if(NOT EXISTS "${folder}")
    list(APPEND ours "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES ours)
list(JOIN ours "\n" lines)
file(WRITE "${made}" "${lines}\n")

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the install failed")
endif()
