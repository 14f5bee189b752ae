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
# for the whole test run, each start costs a few hundredths of a second. A server that runs
# already (one that a build step started) refuses -p and serves just as well; the first start of
# the emulator must succeed, and makes the Wine prefix if there is none.
find_program(WINESERVER wineserver REQUIRED)
add_test(NAME emulator_start
         COMMAND sh -c "\"$0\" -p >/dev/null 2>&1; \"$1\" cmd /c exit >/dev/null 2>&1"
                 ${WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME emulator_stop COMMAND sh -c "\"$0\" -k >/dev/null 2>&1; exit 0" ${WINESERVER})
set_tests_properties(emulator_start PROPERTIES FIXTURES_SETUP emulator)
set_tests_properties(emulator_stop PROPERTIES FIXTURES_CLEANUP emulator)
set(emulator_test_properties FIXTURES_REQUIRED emulator)
