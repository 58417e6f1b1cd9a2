# Keeps the core (verrin_core) buildable on any POSIX system: a second platform
# is then one folder beside platform/linux. Three checks, each of which stops
# the build:
#
# - at configure time, no file of the core's folders includes a header of a
#   platform folder (platform/posix excepted), of libsystemd or of Linux alone;
# - at the end of the configure step, nothing libsystemd or a platform library
#   is on the core's link line, however it got there;
# - at build time, verrin_core_alone links every object of the core with the
#   core's own libraries and nothing else, so a call into libsystemd or
#   platform/linux from the core is an undefined reference.

set(verrin_core_folders app config worker menu portable platform platform/posix)
set(verrin_core_forbidden_include
    "#[ \t]*include[ \t]*(\"platform/[^\"/]+/|<systemd/|<linux/|<sys/(epoll|signalfd|timerfd|inotify|pidfd|prctl|syscall)\\.h>)")

foreach(folder IN LISTS verrin_core_folders)
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h"
       "${CMAKE_SOURCE_DIR}/${folder}/*.in")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "${verrin_core_forbidden_include}")
    list(FILTER lines EXCLUDE REGEX "include[ \t]*\"platform/posix/")
    if(lines)
      file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
      list(GET lines 0 first)
      message(FATAL_ERROR "${shown}: the core includes no platform header (${first}); "
                          "reach the platform through an interface in platform/")
    endif()
  endforeach()
endforeach()

# Every library on the link line of `target`, through the libraries it links, into `out`.
function(verrin_link_closure target out)
  set(seen "${${out}}")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      # Items linked from another folder's CMakeLists.txt come as "::@(folder id)" markers around the name.
      string(REGEX REPLACE "^::@\\(.*\\)$" "" item "${item}")
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item STREQUAL "" OR item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${item}")
      if(TARGET ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          list(APPEND seen "${aliased}")
          set(item ${aliased})
        endif()
        verrin_link_closure(${item} seen)
      endif()
    endforeach()
  endforeach()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(verrin_check_core_link_line)
  set(closure "")
  verrin_link_closure(verrin_core closure)
  foreach(item IN LISTS closure)
    if(item MATCHES "systemd" OR item MATCHES "^verrin_(linux|platform)$")
      message(FATAL_ERROR "verrin_core links ${item}: the core builds without libsystemd and any "
                          "platform library; link it to the platform's library instead")
    endif()
  endforeach()
endfunction()
# Deferred to the end of the top folder, after every target_link_libraries of the configure step.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL verrin_check_core_link_line)

add_executable(verrin_core_alone "${CMAKE_SOURCE_DIR}/cmake/CoreAlone.cpp")
target_link_libraries(verrin_core_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,verrin_core>")
