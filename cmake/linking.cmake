# How the shipped programs are linked, in one place.
#
# A scripted run on a one-line envelope file does less work than the dynamic
# loader did for it: with libstdc++ as a shared library the loader looked up
# some 2,300 symbols and spent 2.3 M of the run's 3.5 M instructions binding
# them.  So the programs carry the few parts of libstdc++ and libgcc they use
# (Debian accepts that for C++ runtimes; it keeps them off the package's
# dependencies, which then name libc6 and, for txjobq, libncursesw6 and
# libtinfo6 only).  ncursesw stays a shared library: it is a system library
# whose security fixes must reach the station (lintian calls an embedded copy
# an error), and txjobq binds it once when a terminal is started.
#
#   txjobq_link_program(TARGET)   for every executable the package ships
#
# Left out where they would fight the tools: the sanitizers and libFuzzer want
# the shared C++ runtime they intercept.

option(TXJOBQ_STATIC_CXX_RUNTIME
  "Link libstdc++ and libgcc into the shipped programs (faster start-up)" ON)

set(TXJOBQ_PROGRAM_LINK_OPTIONS)
if(TXJOBQ_STATIC_CXX_RUNTIME AND NOT TXJOBQ_SANITIZE AND NOT TXJOBQ_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()
# -O1: the linker sorts the hash buckets of the little that is still looked
# up; --as-needed: a library none of a program's code calls is not loaded
# (the command-line tools name no curses library); gnu hash: the faster
# lookup, the only one the loader needs; -z now with -z relro: every
# binding is made before main and the table is read-only afterwards, which
# costs nothing measurable once the C++ runtime is inside.
list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS
  LINKER:-O1 LINKER:--as-needed LINKER:--hash-style=gnu LINKER:-z,relro LINKER:-z,now)

function(txjobq_link_program target)
  target_link_options(${target} PRIVATE ${TXJOBQ_PROGRAM_LINK_OPTIONS})
endfunction()
