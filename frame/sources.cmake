# The sources of the frame library, read by the main build and the fuzz build.
set(frame_sources ${CMAKE_CURRENT_LIST_DIR}/frame.cpp)
