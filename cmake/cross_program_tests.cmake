# The whole-program tests of a cross build: built for this machine in a build of their own, they
# start the cross-built programs under the emulator.
include(ExternalProject)
# What only a Windows program can do beside the programs under test (hold a file open, give a
# short name, read version information), and stampix as Windows before version 1903 runs it,
# whose manifest leaves out the UTF-8 code page.
add_executable(windows_probe ${PROJECT_SOURCE_DIR}/tests/windows_probe.cpp)
target_link_options(windows_probe PRIVATE -municode)
target_link_libraries(windows_probe PRIVATE warnings version)
add_executable(stampix_ansi_code_page ${PROJECT_SOURCE_DIR}/stampix/main.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/ansi_code_page_manifest.rc)
target_link_libraries(stampix_ansi_code_page PRIVATE stampix_core warnings program_code)
# The build of the host tests is a cmake --build of its own, which cannot share the caller's job
# count (CMake 3.25 has no job server for it); it builds the test programs on all cores.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
set(host_tests ${PROJECT_BINARY_DIR}/host-tests)
# The emulator is a command with arguments: a list, handed on with another separator.
string(REPLACE ";" "|" launcher "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(program_test_names dimpix_program_test stampix_options_program_test stampix_renaming_program_test
                       stampix_listing_test racing_test fallback_mount_test hostile_names_test operands_test
                       output_test)
ExternalProject_Add(host_program_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  LIST_SEPARATOR |
  BINARY_DIR ${host_tests}
  CMAKE_ARGS -DBUILD_BENCHMARKS=OFF
             -DSTAMPIX_UNDER_TEST=$<TARGET_FILE:stampix>
             -DDIMPIX_UNDER_TEST=$<TARGET_FILE:dimpix>
             -DSTAMPIX_ANSI_UNDER_TEST=$<TARGET_FILE:stampix_ansi_code_page>
             -DWINDOWS_PROBE=$<TARGET_FILE:windows_probe>
             -DTEST_LAUNCHER=${launcher}
             -DPROGRAMS_FOR_WINDOWS=${WIN32}
             -DWERROR=${WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tests} --target ${program_test_names} -j ${cores}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS stampix dimpix stampix_ansi_code_page windows_probe)
# Each test is registered on its own, so that CTest's summary shows the ones skipped here. The
# test programs are the build machine's, so they list their tests at the start of the test run
# without the emulator.
foreach(name IN LISTS program_test_names)
  add_executable(${name} IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${host_tests}/bin/${name} CROSSCOMPILING_EMULATOR "")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ${emulator_test_properties} LABELS program TIMEOUT 300)
endforeach()

# The Windows programs import from the C runtime and the Windows API alone.
if(WIN32)
  add_test(NAME windows_imports
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows_imports_test.sh ${CMAKE_OBJDUMP}
                   $<TARGET_FILE:stampix> $<TARGET_FILE:dimpix>)
endif()
