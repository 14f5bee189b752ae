# The sources of dimpix_core, read by the main build and the fuzz build.
set(dimpix_core_sources
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/positioned_read.cpp)
