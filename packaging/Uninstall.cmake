# Removes exactly the files listed in the install manifest that `make install`
# left in a prefix, below $DESTDIR as the install was, then the manifest and the
# folders of Messages Verrin's own that are left empty. Shared folders (bin, the
# icon theme, man1...) are never removed, and neither is anything outside PREFIX.
#   DESTDIR=... cmake -DMANIFEST=PREFIX/lib/messages-verrin/installed-files -DPREFIX=... -P packaging/Uninstall.cmake
if(NOT DEFINED PREFIX OR NOT PREFIX MATCHES "^/")
  message(FATAL_ERROR "PREFIX must be an absolute folder, not \"${PREFIX}\"")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: make install never installed into $ENV{DESTDIR}${PREFIX} "
                      "(no list of installed files at ${MANIFEST}); nothing was removed")
endif()
string(REGEX REPLACE "/+$" "" prefix "${PREFIX}")
file(STRINGS "${MANIFEST}" installed)
# Every listed file first: a list that names anything outside the prefix is not
# one this prefix's install wrote, and none of it is removed.
foreach(listed IN LISTS installed)
  if(NOT listed MATCHES "^/" OR listed MATCHES "(^|/)\\.\\.(/|$)")
    message(FATAL_ERROR "${MANIFEST} lists ${listed}, not a plain absolute path: nothing was removed")
  endif()
  string(FIND "${listed}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${MANIFEST} lists ${listed}, outside ${PREFIX}: nothing was removed")
  endif()
endforeach()
set(own_folders "")
foreach(listed IN LISTS installed)
  # The manifest names the files without DESTDIR.
  set(file "$ENV{DESTDIR}${listed}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  # The folders below lib/messages-verrin and share/doc/messages-verrin are ours alone.
  if(file MATCHES "^(.*/(lib/messages-verrin|share/doc/messages-verrin))(/.*)?$")
    set(top "${CMAKE_MATCH_1}")
    get_filename_component(folder "${file}" DIRECTORY)
    string(LENGTH "${top}" top_length)
    string(LENGTH "${folder}" folder_length)
    while(folder_length GREATER top_length)
      list(APPEND own_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
      string(LENGTH "${folder}" folder_length)
    endwhile()
    list(APPEND own_folders "${top}")
  endif()
endforeach()
message(STATUS "Removing ${MANIFEST}")
file(REMOVE "${MANIFEST}")
list(REMOVE_DUPLICATES own_folders)
# Deepest first, so a parent is empty by the time its turn comes.
list(SORT own_folders ORDER DESCENDING)
foreach(folder IN LISTS own_folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
