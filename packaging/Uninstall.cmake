# Removes exactly the files listed in an install manifest, below $DESTDIR as the
# install was, then the folders of Messages Verrin's own that are left empty.
# Shared folders (bin, the icon theme, man1...) are never removed.
#   DESTDIR=... cmake -DMANIFEST=build/installed-files.txt -P packaging/Uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at ${MANIFEST}: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" installed)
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
list(REMOVE_DUPLICATES own_folders)
# Deepest first, so a parent is empty by the time its turn comes.
list(SORT own_folders ORDER DESCENDING)
foreach(folder IN LISTS own_folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
