# Packaging for Windows: `cpack -G ZIP` makes stampix-<version>-win64.zip, which holds both
# programs, the README for Windows users, the README, the licence and the manual pages as HTML in
# one folder.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME stampix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME stampix-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# The README for Windows users comes with Windows line ends, which Notepad before Windows 10
# version 1809 needs, and the project's version.
configure_file(${PROJECT_SOURCE_DIR}/README-Windows.txt ${PROJECT_BINARY_DIR}/README-Windows.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/README-Windows.txt
        DESTINATION .)
include(CPack)

if(BUILD_TESTING)
  add_test(NAME zip_package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/zip_package_test.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   ${PROJECT_BINARY_DIR} stampix-${PROJECT_VERSION}-win64)
  set_tests_properties(zip_package PROPERTIES LABELS install)
endif()
