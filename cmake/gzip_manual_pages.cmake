# Run by cpack after it has staged the install tree: gzips the manual pages, as Debian keeps them.
# -n leaves the name and time stamp out of the gzip header, so the same pages give the same package.
file(GLOB_RECURSE manual_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
foreach(page IN LISTS manual_pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${page} failed: ${status}")
  endif()
endforeach()
if(NOT manual_pages)
  message(FATAL_ERROR "no manual pages found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
