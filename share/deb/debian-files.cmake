# Run by cpack between the staging install and the making of the .deb: adds
# what Debian asks of every package and is no part of a plain install.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

# The changelog's latest entry names the version being packaged.
file(STRINGS "${CPACK_KVMC_DEB_FILES}/changelog" latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\)" OR
   NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "share/deb/changelog begins with '${latest}', but the package is "
                      "version ${CPACK_PACKAGE_VERSION}: add an entry for it")
endif()

file(COPY "${CPACK_KVMC_DEB_FILES}/copyright" "${CPACK_KVMC_DEB_FILES}/changelog"
     DESTINATION "${doc}")
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_KVMC_DEB_FILES}/lintian-overrides"
     "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

# Manual pages and the changelog compressed the way Debian wants: best, and
# without a name or time stamp, so the same files give the same package.
file(GLOB pages "${usr}/share/man/man*/*.[1-9]")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
