# The C++ settings and the one warnings target, shared by the main build and the fuzz build.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# Off by default, so that a build with another compiler or build type than the tests use still
# succeeds; the test command and CI turn it on.
option(WERROR "Treat compiler warnings as errors (on in the test command and CI)" OFF)
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SANITIZE_THREAD "Build with ThreadSanitizer (not with SANITIZE)" OFF)

# Every library, program and test links this target.
add_library(warnings INTERFACE)
target_compile_options(warnings INTERFACE -Wall -Wextra -Wpedantic)
if(WERROR)
  target_compile_options(warnings INTERFACE -Werror)
endif()
if(SANITIZE)
  target_compile_options(warnings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(warnings INTERFACE -fsanitize=address,undefined)
endif()
if(SANITIZE AND SANITIZE_THREAD)
  message(FATAL_ERROR "SANITIZE and SANITIZE_THREAD do not go together: build them apart")
endif()
if(SANITIZE_THREAD)
  target_compile_options(warnings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(warnings INTERFACE -fsanitize=thread)
endif()

# The programs' own code throws nothing and catches nothing: built without exceptions, it needs no
# unwinding support, so the programs link the C library alone.
add_library(program_code INTERFACE)
target_compile_options(program_code INTERFACE -fno-exceptions)
# Libraries that nothing in a program calls are not linked, as g++ on Debian already does and
# clang++ does not by itself.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(program_code INTERFACE "LINKER:--as-needed")
endif()
