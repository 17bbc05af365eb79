# `make uninstall`: removes the files that the last install of the build tree
# BUILD put in place, as its install manifest lists them (under the DESTDIR
# of that install, if any), then the folders that `make install` made
# (Install.cmake notes them down), each only if nothing else is in it now.
# A folder that was there before the install stays, even if empty, and a
# listed file outside the prefix is left alone.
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
endforeach()

# The install's own folders, deepest first: a folder sorts after its parent.
set(made "${BUILD}/install_made_folders.txt")
if(EXISTS "${made}")
  file(STRINGS "${made}" folders)
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(GLOB left "${folder}/*" "${folder}/.*")
      if(NOT left)
        message(STATUS "Removing ${folder}/")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
else()
  message(STATUS "No folder removed: this install was not made by make install")
endif()
file(REMOVE "${manifest}" "${destination}" "${made}")
