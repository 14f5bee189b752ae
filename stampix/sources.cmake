# The sources of stampix_core, read by the main build and the fuzz build.
set(stampix_core_sources
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_correction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_reduction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renaming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listing_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/no_replace_rename.cpp)
# The link fallback is built on POSIX calls alone; Windows has a rename that refuses a target.
if(NOT WIN32)
  list(APPEND stampix_core_sources ${CMAKE_CURRENT_LIST_DIR}/link_fallback.cpp)
endif()
