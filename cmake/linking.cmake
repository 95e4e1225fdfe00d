# How the shipped programs are linked, in one place: as Debian expects a
# program to be linked.  The C++ runtime, libm and ncursesw are the system's
# shared libraries, so that their security fixes reach the station and
# dpkg-shlibdeps finds every library the package depends on.  ncursesw is
# linked into the program that draws on a terminal and nowhere else
# (--as-needed: a tool that calls none of it does not load it).
#
# The hardening (PIE, stack protector, _FORTIFY_SOURCE, -z relro, -z now)
# comes from the build flags: the Debian build takes them from
# dpkg-buildflags; a plain build gets the link half here.
#
#   txjobq_link_program(TARGET)   for every executable the package ships
#   txjobq_use_curses(TARGET)     the ncursesw headers and library

set(TXJOBQ_PROGRAM_LINK_OPTIONS LINKER:--as-needed LINKER:-z,relro LINKER:-z,now)

function(txjobq_link_program target)
  target_link_options(${target} PRIVATE ${TXJOBQ_PROGRAM_LINK_OPTIONS})
endfunction()

function(txjobq_use_curses target)
  target_link_libraries(${target} PUBLIC PkgConfig::NCURSESW)
endfunction()
