# Installation, for the Debian package (debian/, tools/package.sh) and for
# anyone who installs from the sources:
#   cmake --install build/release --prefix /usr/local
# faxbridge is a daemon: /usr/sbin and section 8, as the fax server's are.

install(TARGETS txjobq faxsubmit faxcustomers RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS faxbridge RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Manual pages, compressed as Debian wants them, each in the section its
# name ends in.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TXJOBQ_MANUALS)
foreach(page_name txjobq.1 faxsubmit.1 faxcustomers.1 txjobq.conf.5 faxbridge.8 faxbridge.conf.5)
  set(page ${CMAKE_SOURCE_DIR}/man/${page_name})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\." "" section ${name})
  set(packed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${page} > ${packed}
    DEPENDS ${page} VERBATIM)
  list(APPEND TXJOBQ_MANUALS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manuals ALL DEPENDS ${TXJOBQ_MANUALS})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/txjobq.conf packaging/faxbridge.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/txjobq/demo)

# faxbridge as a service: its systemd unit, which names the program by the
# prefix it is installed under (the package's /usr, or --prefix); its system
# user (sysusers.d) and its spool (tmpfiles.d), which the package's scripts
# make at install.  systemd looks for all three under /usr/local/lib too.
install(CODE "
  set(FAXBRIDGE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/faxbridge.service.in\"
                 \"${CMAKE_BINARY_DIR}/faxbridge.service\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/faxbridge.service DESTINATION lib/systemd/system)
install(FILES packaging/faxbridge.sysusers DESTINATION lib/sysusers.d RENAME faxbridge.conf)
install(FILES packaging/faxbridge.tmpfiles DESTINATION lib/tmpfiles.d RENAME faxbridge.conf)
