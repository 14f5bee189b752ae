# The sources of the frame library, read by the main build and the fuzz build.
set(frame_sources ${CMAKE_CURRENT_LIST_DIR}/frame.cpp ${CMAKE_CURRENT_LIST_DIR}/output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform.cpp ${CMAKE_CURRENT_LIST_DIR}/reader.cpp)
if(WIN32)
  list(APPEND frame_sources ${CMAKE_CURRENT_LIST_DIR}/wildcard_expansion.cpp)
endif()
