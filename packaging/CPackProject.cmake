# Read by cpack as it makes the package. Every time stamp in a .deb (the
# archive members, each file's mtime) is SOURCE_DATE_EPOCH when it is set: the
# environment's when it has one (Debian's tooling sets it from its changelog),
# otherwise the time of the last commit, so that two packagings of one commit
# give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_VERRIN_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    # Not a git checkout, a source archive say: NEWS.md changes with each release.
    file(TIMESTAMP "${CPACK_VERRIN_SOURCE_DIR}/NEWS.md" epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
