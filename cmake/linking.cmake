# How the shipped programs are linked, in one place.
#
# A scripted run on a one-line envelope file does less work than the dynamic
# loader used to do for it: with libstdc++, ncursesw and libtinfo as shared
# libraries the loader looked up some 2,300 symbols and spent 2.3 M of the
# run's 3.5 M instructions binding them.  Hence:
#
# - The programs carry the parts of libstdc++ and libgcc they use.  Debian
#   accepts that for the C++ runtime (lintian does not count it as an
#   embedded library), and it takes libstdc++6 off the package's
#   dependencies.  The library code avoids iostreams and std::filesystem, so
#   that this costs a tool some 100 KB and not the 1 MB of the locales.
# - ncursesw is not linked at all: the terminal backend opens it by name when
#   a terminal is started (runtime/curseslib.h), so the scripted console and
#   the tools never load it.  It stays the system's shared library, whose
#   security fixes reach the station; an embedded copy would be a lintian
#   error.  The package names it as a dependency itself, since
#   dpkg-shlibdeps cannot see a library that is opened by name.
# - -O1 sorts the linker's hash buckets for the little that is still looked
#   up; --as-needed loads no library that no code calls; the GNU hash is the
#   faster lookup and the only one the loader needs; -z now with -z relro
#   binds everything before main and makes the table read-only afterwards.
#   Lazy binding saves the loader some 70,000 instructions here, yet the run
#   took 0.1 ms longer with it (800 alternating runs of the one-line start):
#   binding at the first call costs more than binding the ~140 names at once.
# - No libm at all: the program's five calls into it (lround, lroundf,
#   nearbyint, fmod, pow) are made by hand (util/rounding.h), as loading the
#   library cost every start 0.1 ms on this machine (a C program that calls
#   two of its functions against one that calls none, 2,000 alternating
#   runs), most of it the page faults of its ifunc resolvers.
# - -z pack-relative-relocs (where the linker has it) writes the ~700
#   relative relocations as a bitmap of 200 bytes instead of 16 KB of
#   entries: a page less to read and 0.01 ms.  It needs glibc 2.36, which
#   the programs need already.
# - Every function in a section of its own and the ~300 that a start runs
#   until its first frame put first in .text (cmake/startorder.txt, made by
#   tools/startorder.sh): a start maps some 400 KiB of the code instead of
#   all of its 1 MB, 0.04 ms less (fault-around maps 64 KiB at each fault,
#   and the exit unmaps what was mapped).
#
# Not done: a program without PIE started 0.015 ms sooner (its ~700
# relative relocations and the copy-on-write pages they make are gone), but
# PIE is part of Debian's hardening (lintian: hardening-no-pie); -fno-plt
# and --gc-sections made no difference beyond the noise.
#
#   txjobq_link_program(TARGET)   for every executable the package ships
#   txjobq_use_curses(TARGET)     the curses headers and the library's name
#
# Left out where they would fight the tools: the sanitizers and libFuzzer want
# the shared C++ runtime they intercept.

option(TXJOBQ_STATIC_CXX_RUNTIME
  "Link libstdc++ and libgcc into the shipped programs (faster start-up)" ON)

option(TXJOBQ_START_ORDER
  "Put the code a start runs first in the shipped programs (cmake/startorder.txt)" ON)

set(TXJOBQ_PROGRAM_LINK_OPTIONS)
set(TXJOBQ_PROGRAM_LINK_DEPENDS)
set(txjobq_shipped_layout OFF)
if(NOT TXJOBQ_SANITIZE AND NOT TXJOBQ_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(txjobq_shipped_layout ON)
endif()
if(TXJOBQ_STATIC_CXX_RUNTIME AND txjobq_shipped_layout)
  list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()
list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS
  LINKER:-O1 LINKER:--as-needed LINKER:--hash-style=gnu LINKER:-z,relro LINKER:-z,now)

include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TXJOBQ_LINKER_RELR)
if(TXJOBQ_LINKER_RELR AND txjobq_shipped_layout)
  list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS LINKER:-z,pack-relative-relocs)
endif()

# Every function in a section of its own, and the sections of those named
# in cmake/startorder.txt (tools/startorder.sh) at the head of .text.  The
# linker's own script for these options, as it prints it, with those
# sections put first: one .text as before, which valgrind's symbols need
# (an output section of their own left them nameless).  A name the build
# does not have matches no section; a linker that prints no script (lld)
# keeps its own order.
if(TXJOBQ_START_ORDER AND txjobq_shipped_layout)
  add_compile_options(-ffunction-sections)
  set(txjobq_probe ${CMAKE_BINARY_DIR}/startorder-probe)
  file(WRITE ${txjobq_probe}.cpp "int main() { return 0; }\n")
  string(REPLACE "LINKER:" "-Wl," txjobq_probe_options "${TXJOBQ_PROGRAM_LINK_OPTIONS}")
  separate_arguments(txjobq_probe_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${txjobq_probe_flags} ${txjobq_probe_options} -Wl,--verbose
            ${txjobq_probe}.cpp -o ${txjobq_probe}
    OUTPUT_VARIABLE txjobq_linker_says ERROR_QUIET RESULT_VARIABLE txjobq_probe_failed)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" txjobq_default_script "${txjobq_linker_says}")
  set(txjobq_default_script "${CMAKE_MATCH_1}")
  set(txjobq_cold_line "    *(.text.unlikely .text.*_unlikely .text.unlikely.*)\n")
  string(FIND "${txjobq_default_script}" "${txjobq_cold_line}" txjobq_cold_at)
  if(txjobq_probe_failed OR txjobq_cold_at LESS 0)
    message(STATUS "The linker prints no script to order: the start's code stays where the linker puts it")
  else()
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/startorder.txt txjobq_start_functions REGEX "^[A-Za-z0-9_.$]+$")
    set(txjobq_first "")
    foreach(name IN LISTS txjobq_start_functions)
      string(APPEND txjobq_first "    *(.text.${name} .text.startup.${name})\n")
    endforeach()
    string(REPLACE "${txjobq_cold_line}" "${txjobq_first}${txjobq_cold_line}" txjobq_script "${txjobq_default_script}")
    set(txjobq_script_file ${CMAKE_BINARY_DIR}/startorder.ld)
    file(CONFIGURE OUTPUT ${txjobq_script_file} CONTENT "${txjobq_script}\n" @ONLY)
    list(APPEND TXJOBQ_PROGRAM_LINK_OPTIONS "LINKER:-T,${txjobq_script_file}")
    list(APPEND TXJOBQ_PROGRAM_LINK_DEPENDS ${txjobq_script_file})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/startorder.txt)
endif()

function(txjobq_link_program target)
  target_link_options(${target} PRIVATE ${TXJOBQ_PROGRAM_LINK_OPTIONS})
  if(TXJOBQ_PROGRAM_LINK_DEPENDS)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TXJOBQ_PROGRAM_LINK_DEPENDS})
  endif()
endfunction()

# The shared ncursesw the terminal backend opens, by its soname; the build
# stops here when the machine has none.
set(TXJOBQ_CURSES_LIBRARY libncursesw.so.6 CACHE STRING "Soname of the ncursesw library opened for a terminal")
find_library(TXJOBQ_CURSES_LIBRARY_FILE NAMES ${TXJOBQ_CURSES_LIBRARY} REQUIRED)
# The Debian package that carries it: libncursesw.so.6 -> libncursesw6 (>= 6).
string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2 (>= \\2)" TXJOBQ_CURSES_PACKAGE
  ${TXJOBQ_CURSES_LIBRARY})

function(txjobq_use_curses target)
  target_include_directories(${target} PUBLIC ${NCURSESW_INCLUDE_DIRS})
  target_compile_options(${target} PUBLIC ${NCURSESW_CFLAGS_OTHER})
  target_compile_definitions(${target} PRIVATE TXJOBQ_CURSES_LIBRARY="${TXJOBQ_CURSES_LIBRARY}")
  target_link_libraries(${target} PUBLIC ${CMAKE_DL_LIBS})
endfunction()
