# NEWS.md tells users what each release changed, newest first, under headings
# "## VERSION (YYYY-MM-DD)". Its newest entry must be the project's version; its
# date is the release date the metainfo, the manual pages and the Debian
# changelog give.
set(VERRIN_NEWS "${CMAKE_SOURCE_DIR}/NEWS.md")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VERRIN_NEWS}")
file(STRINGS "${VERRIN_NEWS}" verrin_news_headings REGEX "^## ")
list(GET verrin_news_headings 0 verrin_newest)
if(NOT verrin_newest MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
  message(FATAL_ERROR "NEWS.md: the newest heading \"${verrin_newest}\" is not \"## VERSION (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md's newest entry is ${CMAKE_MATCH_1}, the project's version is ${PROJECT_VERSION}: "
                      "say in NEWS.md what ${PROJECT_VERSION} changes")
endif()
set(VERRIN_RELEASE_DATE "${CMAKE_MATCH_2}")
