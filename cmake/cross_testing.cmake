# Testing a cross build: GoogleTest built from its sources for the target, and the emulator that
# runs the target's programs started once for all tests.
set(googletest_source /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${googletest_source} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${googletest_source} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# A cold Wine start holds a piped standard error for seconds; with the wineserver kept running
# for the whole test run, each start costs a few hundredths of a second. The server is the one of
# the build's own Wine prefix (the emulator's second word), so stopping it stops no other Wine
# use. A server that runs already (one that a build step started) refuses -p and serves just as
# well; the first start of the emulator must succeed, and makes the prefix if there is none, which
# takes a few seconds. The stop waits for the server to end, so that the next run's start meets
# no server that is going away.
find_program(WINESERVER wineserver REQUIRED)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 1 wine_prefix)
add_test(NAME emulator_start
         COMMAND sh -c "WINEPREFIX=\"$1\" \"$0\" -p >/dev/null 2>&1; \"$2\" \"$1\" cmd /c exit >/dev/null 2>&1"
                 ${WINESERVER} ${wine_prefix} ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME emulator_stop
         COMMAND sh -c "WINEPREFIX=\"$1\" \"$0\" -k >/dev/null 2>&1; WINEPREFIX=\"$1\" \"$0\" -w; exit 0"
                 ${WINESERVER} ${wine_prefix})
set_tests_properties(emulator_start PROPERTIES FIXTURES_SETUP emulator TIMEOUT 120)
set_tests_properties(emulator_stop PROPERTIES FIXTURES_CLEANUP emulator)
set(emulator_test_properties FIXTURES_REQUIRED emulator)
