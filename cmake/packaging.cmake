# Packaging: the Debian package made by `cpack -G DEB`, and the test that installs into a temporary prefix.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packaging.cmake)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stampix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "stampix maintainers <maintainers@users.noreply.c-seed-f7a389b1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename photographs by the moment they were taken; print JPEG frame sizes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; cpack puts the summary line in front and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stampix renames each photograph so that its name begins with the date and
time at which the picture was taken, as found in the EXIF data near the
start of the file, with an optional time-zone correction and free text.
It never replaces an existing file, and can instead print a listing or a
shell script of the renames.

dimpix prints the frame height and width of baseline JPEG files.")

# dpkg-shlibdeps (package dpkg-dev) reads from the programs which libraries, in which versions,
# they need (the C library only, when the linker drops the unused C++ library); without it the
# package names both libraries that the programs may link against.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
endif()

# Debian keeps manual pages gzipped; the plain install keeps them as they are in the source.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/gzip_manual_pages.cmake)

# Debian wants the copyright and licence in /usr/share/doc/<package>/copyright. It goes into the
# package only: its component is left out of a plain `cmake --install`, and cpack installs it on
# top of everything else.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/copyright CONTENT [[${CPACK_PACKAGE_NAME}

Copyright: 2026 the stampix authors
License: MIT

${license_text}]])
install(FILES ${PROJECT_BINARY_DIR}/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}
        COMPONENT package_only EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};package_only;/")

include(CPack)
