# Installation and the Debian package.
#   cmake --install build/release --prefix /usr/local
#   (cd build/release && cpack -G DEB)

set(TXJOBQ_SHIPPED_PROGRAMS txjobq faxsubmit)
foreach(extra IN ITEMS faxcustomers faxbridge)
  if(TARGET ${extra})
    list(APPEND TXJOBQ_SHIPPED_PROGRAMS ${extra})
  endif()
endforeach()
install(TARGETS ${TXJOBQ_SHIPPED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian wants them, each in the section its
# name ends in (faxbridge is a daemon: section 8).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TXJOBQ_MANUALS)
foreach(program IN LISTS TXJOBQ_SHIPPED_PROGRAMS)
  foreach(section IN ITEMS 1 8)
    set(page ${CMAKE_SOURCE_DIR}/man/${program}.${section})
    if(EXISTS ${page})
      set(packed ${CMAKE_BINARY_DIR}/man/${program}.${section}.gz)
      add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${page} > ${packed}
        DEPENDS ${page} VERBATIM)
      list(APPEND TXJOBQ_MANUALS ${packed})
      install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endif()
  endforeach()
endforeach()
add_custom_target(manuals ALL DEPENDS ${TXJOBQ_MANUALS})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/txjobq.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/txjobq/demo)

# faxbridge as a service: its systemd unit, which names the program by the
# prefix it is installed under (the package's /usr, or --prefix), and an
# example of its settings.
if(TARGET faxbridge)
  install(CODE "
    set(FAXBRIDGE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/faxbridge.service.in\"
                   \"${CMAKE_BINARY_DIR}/faxbridge.service\" @ONLY)")
  install(FILES ${CMAKE_BINARY_DIR}/faxbridge.service DESTINATION lib/systemd/system)
  install(FILES packaging/faxbridge.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hylafax-client | mgetty-fax")
endif()

# The Debian changelog, compressed, is part of every package.
set(TXJOBQ_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
string(TIMESTAMP TXJOBQ_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${TXJOBQ_CHANGELOG}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/changelog.Debian > ${TXJOBQ_CHANGELOG}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian VERBATIM)
add_custom_target(changelog ALL DEPENDS ${TXJOBQ_CHANGELOG})
install(FILES ${TXJOBQ_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME txjobq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "txjobq maintainers <txjobq@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode fax job spooler for shared envelope directories")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "txjobq lists the fax jobs that the programs of a business suite leave in\n"
    "an envelope file (ENVELOP.FAX), lets the operator choose them by ranges\n"
    "and a sort order on an 80x25 terminal (German texts), edit fax numbers,\n"
    "delete jobs and view their documents, and hands them over to an external\n"
    "fax program as output files in a directory it watches. Several stations\n"
    "may share one envelope directory. faxsubmit appends jobs from scripts;\n"
    "faxbridge hands the output files to HylaFAX (sendfax) or mgetty-fax\n"
    "(faxspool), as a systemd service or from cron.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
