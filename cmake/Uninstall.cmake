# `make uninstall`: removes the files that the last install of the build tree
# BUILD put in place, as its install manifest lists them (under the DESTDIR
# of that install, if any), then each directory that is left empty, up to
# the prefix. A directory that still holds anything stays, and a listed
# file outside the prefix is left alone.
# Usage: cmake -DBUILD=<build tree> -P Uninstall.cmake
set(manifest "${BUILD}/install_manifest.txt")
set(destination "${BUILD}/install_destination.cmake")
if(NOT EXISTS "${manifest}" OR NOT EXISTS "${destination}")
  message(FATAL_ERROR "nothing to uninstall: no install manifest in ${BUILD} (run make install first)")
endif()
include("${destination}")  # destdir, prefix
string(REGEX REPLACE "/+$" "" prefix "${prefix}")

function(within path result)
  string(FIND "${path}" "${prefix}/" at)
  if(at EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS "${manifest}" files)
set(directories "")
foreach(file IN LISTS files)
  within("${file}" inside)
  if(NOT inside)
    message(WARNING "left alone, not under ${prefix}: ${file}")
    continue()
  endif()
  if(EXISTS "${destdir}${file}" OR IS_SYMLINK "${destdir}${file}")
    message(STATUS "Removing ${destdir}${file}")
    file(REMOVE "${destdir}${file}")
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  list(APPEND directories "${directory}")
endforeach()

# Each file's directory, then its parents, while empty and within the prefix.
foreach(directory IN LISTS directories)
  within("${directory}" inside)
  while(inside AND IS_DIRECTORY "${destdir}${directory}")
    file(GLOB left "${destdir}${directory}/*" "${destdir}${directory}/.*")
    if(left)
      break()
    endif()
    message(STATUS "Removing ${destdir}${directory}/")
    file(REMOVE_RECURSE "${destdir}${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
    within("${directory}" inside)
  endwhile()
endforeach()
file(REMOVE "${manifest}" "${destination}")
