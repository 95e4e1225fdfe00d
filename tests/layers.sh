#!/usr/bin/env bash
# The layers of the program, checked on the sources and on the built
# libraries:
#   - every source is named in its folder's CMakeLists.txt (the build
#     globs for none), so that none is left out of its library;
#   - program code (core/, screen/, util/, customer/) includes nothing of
#     runtime/ but reaches the library through rtlib/ alone;
#   - screen/ and util/ include nothing of core/ or customer/, and their
#     libraries need no symbol that only the program's libraries define;
#   - the job store is data and its operations: it calls none of the
#     modules that use it (the intake, the takeover, the write-back, the
#     list and the hand-over);
#   - the base of the library (runtime/base: files, claims, paths, texts,
#     options) includes nothing of runtime/console or runtime/testing and
#     needs nothing of the console, the components or the program; the
#     console (runtime/console) includes nothing of runtime/testing;
#   - the formats of the files and peers (formats/), the bridge (bridge/)
#     and the shipped tools' sources include nothing but themselves, the
#     formats, rtlib/ and runtime/base (faxcustomers the customer files'
#     layout too), and the libraries of the formats and the bridge need
#     nothing of the console, the components or the program;
#   - only the spooler, which draws on a terminal, links a curses library:
#     the tools and the bridge do not load it;
#   - a command-line tool (faxsubmit, faxcustomers, faxbridge) holds nothing
#     of the console or of the program: the formats, the customer files'
#     layout and the base are all it needs;
#   - the library knows no screen of the program: no text a screen shows
#     (its titles, help pages, messages and key bar labels) stands in
#     runtime/, each screen hands its own to the library;
#   - the shipped libraries and programs hold no test code.
#   tests/layers.sh SOURCE_DIR SCREEN.a:UTIL.a CORE.a:CUSTOMER.a CONSOLE.a BASE.a PROGRAM...
#                   --formats FORMATS.a --bridge BRIDGE.a [--tools TOOL...]
# (the components' and the program's libraries each a list joined by colons)
set -uo pipefail
source_dir=$1 runtime=$4 base=$5
IFS=: read -ra components <<<"$2"
IFS=: read -ra program <<<"$3"
shift 5
programs=() tools=() formats= bridge=
while (($#)); do
  case $1 in
    --tools) shift; tools=("$@"); break ;;
    --formats) formats=$2; shift 2 ;;
    --bridge) bridge=$2; shift 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
[ -n "$formats" ] && [ -n "$bridge" ] || { echo "layers.sh: --formats and --bridge are needed" >&2; exit 2; }
status=0
fail() { echo "$*"; status=1; }

cd "$source_dir" || exit 1
hits=$(grep -rn --include=CMakeLists.txt --include='*.cmake' -i 'GLOB' . 2>/dev/null | grep -v '^./build')
[ -z "$hits" ] || fail "the build globs for its sources instead of naming them:"$'\n'"$hits"
for source in runtime/base/*.cpp runtime/console/*.cpp runtime/testing/*.cpp formats/*.cpp core/*.cpp \
  screen/*.cpp util/*.cpp customer/*.cpp bridge/*.cpp tools/*.cpp tests/*.cpp; do
  grep -qE "(^|[ /])$(basename "$source")( |\)|$)" "$(dirname "$source")/CMakeLists.txt" 2>/dev/null ||
    fail "$source is named in no CMakeLists.txt of its folder"
done
hits=$(grep -n -E '#include "runtime/(console|testing)/' runtime/base/*.* 2>/dev/null)
[ -z "$hits" ] || fail "the library's base includes the console or the test console:"$'\n'"$hits"
hits=$(grep -n -E '#include "runtime/testing/' runtime/console/*.* 2>/dev/null)
[ -z "$hits" ] || fail "the console includes the test console:"$'\n'"$hits"
hits=$(grep -n -E '#include "runtime/' core/*.* screen/*.* util/*.* customer/*.* 2>/dev/null)
[ -z "$hits" ] || fail "program code includes the runtime instead of rtlib/:"$'\n'"$hits"
hits=$(grep -n -E '#include "(core|customer)/' screen/*.* util/*.* 2>/dev/null)
[ -z "$hits" ] || fail "screen/ or util/ include the program's core:"$'\n'"$hits"
hits=$(grep -n -E '#include "core/(intake|recovery|writeback|joblist|handover|transmit|txjobq)\.h"' core/jobstore.* 2>/dev/null)
[ -z "$hits" ] || fail "the job store calls the modules that use it:"$'\n'"$hits"

# formats/, bridge/ and the shipped tools: their own headers, the formats,
# the customer files' layout (faxcustomers), rtlib/ and the base.
includes_beyond() {
  local allowed=$1
  shift
  {
    grep -n -E '#include "' "$@" | grep -v -E "#include \"(($allowed)|rtlib/rtlib\.h\"|runtime/base/)"
  } 2>/dev/null
}
hits=$(includes_beyond 'formats/' formats/*.*)
[ -z "$hits" ] || fail "formats/ includes more than itself and the library's base:"$'\n'"$hits"
hits=$(includes_beyond '(bridge|formats)/' bridge/*.*)
[ -z "$hits" ] || fail "bridge/ includes more than the formats and the library's base:"$'\n'"$hits"
hits=$(includes_beyond '(bridge|formats)/|customer/customer(files|csv)\.h"' tools/faxsubmit.cpp tools/faxcustomers.cpp \
  tools/faxbridge.cpp)
[ -z "$hits" ] || fail "faxsubmit, faxcustomers or faxbridge include the console or the program:"$'\n'"$hits"

# The texts of the program's screens as their sources spell them: literals of
# twelve characters and more with a word in them, a text code's position cut
# off, but not the key columns of help pages (a run of blanks), which explain
# the same keys as the library's own lists do; and every label of a list's
# key bar.
literals() {
  grep -hv '^#include' "$@" | sed -E "s/'(\\\\.|[^'\\\\])'//g" | grep -oE '"([^"\\]|\\.)*"' |
    sed -E 's/^"//; s/"$//; s/^[0-9 ]{4}8//'
}
screen_sources=(core/*.cpp screen/*.cpp customer/*.cpp)
screen_texts=$({
  literals "${screen_sources[@]}" | awk 'length($0) >= 12 && $0 !~ /  / && $0 ~ /[a-z][a-z][a-z]/'
  awk '/RegisterListKeys\(/, /\);/' "${screen_sources[@]}" | literals | awk 'length($0) >= 6'
} | sort -u)
if [ -z "$screen_texts" ]; then
  fail "no texts of the program's screens found to look for"
else
  hits=$(grep -rnF -f <(echo "$screen_texts") runtime/ 2>/dev/null)
  [ -z "$hits" ] || fail "runtime/ holds texts of the program's screens:"$'\n'"$hits"
fi

defined() { nm -C --defined-only "$@" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBRVW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u; }
# Functions and data of the code's own (not the inline and template copies
# every user of a header gets).
strong() { nm -C --defined-only "$@" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u; }
undefined() { nm -C --undefined-only "$@" 2>/dev/null | awk '$1 == "U" { $1 = ""; sub(/^ /, ""); print }' | sort -u; }

# What screen/ and util/ need and do not have themselves must not come from
# the program's library.
needed=$(comm -23 <(undefined "${components[@]}") <(defined "${components[@]}" "$runtime" "$base"))
from_program=$(comm -12 <(echo "$needed") <(defined "${program[@]}"))
[ -z "$from_program" ] || fail "screen/ and util/ link symbols of the program's core:"$'\n'"$from_program"

# The base below everything: what it needs and lacks comes from the system.
needed=$(comm -23 <(undefined "$base") <(defined "$base"))
from_above=$(comm -12 <(echo "$needed") <(defined "$runtime" "${components[@]}" "${program[@]}"))
[ -z "$from_above" ] || fail "the library's base links symbols of the console or the program:"$'\n'"$from_above"

# The formats and the bridge: what they need and lack comes from the formats,
# the base and the system.
for library in "$formats" "$bridge"; do
  needed=$(comm -23 <(undefined "$library") <(defined "$library"))
  from_above=$(comm -12 <(echo "$needed") <(defined "$runtime" "${components[@]}" "${program[@]}"))
  [ -z "$from_above" ] ||
    fail "$(basename "$library") links symbols of the console or the program:"$'\n'"$(head -n 5 <<<"$from_above")"
done

for shipped in "${programs[@]}" "${tools[@]}"; do
  curses=$(readelf -d "$shipped" 2>/dev/null | grep -E 'NEEDED.*lib(ncurses|tinfo)')
  if [ "$(basename "$shipped")" = txjobq ]; then
    grep -q 'libncursesw' <<<"$curses" || fail "txjobq does not link ncursesw, which its terminal needs"
  else
    [ -z "$curses" ] || fail "$(basename "$shipped") needs a curses library at its start:"$'\n'"$curses"
  fi
done

# A tool that appends a line, imports a file or hands files to a fax server
# starts no terminal.
console_or_core=$(strong "$runtime" "${components[@]}" "${program[@]}")
for tool in "${tools[@]}"; do
  taken=$(comm -12 <(defined "$tool") <(echo "$console_or_core") | head -n 5)
  [ -z "$taken" ] || fail "$(basename "$tool") holds code of the console or the program:"$'\n'"$taken"
done

# Test code: the scripted test console's entry points and GoogleTest.
for shipped in "${program[@]}" "${components[@]}" "$runtime" "$base" "${programs[@]}" "${tools[@]}"; do
  test_symbols=$(nm -C "$shipped" 2>/dev/null | grep -E 'runtime::(StartForTest|StopForTest|UseDirectoryForTest|QueueKeys)|testing::' | head -n 3)
  [ -z "$test_symbols" ] || fail "$(basename "$shipped") holds test code:"$'\n'"$test_symbols"
done

[ "$status" -eq 0 ] && echo "layers kept"
exit "$status"
