#!/usr/bin/env bash
# The manual pages against the programs and the package: every page formats
# without a warning; each program's page describes its options; txjobq.conf(5) and faxbridge.conf(5) describe every key
# their programs take (the long options but --help, --version and --config)
# and which programs read them; the section 1 pages and faxbridge(8) point
# at them; txjobq(1) names the other programs; the pages name the unit and
# the system files where the package puts them, and the daemon in section 8.
#   tests/pages.sh SOURCE_DIR TXJOBQ FAXBRIDGE FAXSUBMIT FAXCUSTOMERS
set -uo pipefail
source_dir=$(realpath "$1") txjobq=$(realpath "$2") faxbridge=$(realpath "$3")
faxsubmit=$(realpath "$4") faxcustomers=$(realpath "$5")
man=$source_dir/man
status=0
fail() { echo "$*"; status=1; }

for page in "$man"/*.[158]; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# Each program's page describes every option its --help shows, -h and
# --version among them, each at the head of an item.
options_described() {
  local page=$1 program=$2 option
  local heads
  heads=$(awk 'item { print; item = 0 } /^\.TP/ { item = 1 }' "$page" | sed 's/\\-/-/g')
  for option in $("$program" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u); do
    grep -qE -- "(^|[ \"])$option( |\"|$)" <<<"$heads" || fail "$(basename "$page") does not describe $option"
  done
}
options_described "$man/txjobq.1" "$txjobq"
options_described "$man/faxsubmit.1" "$faxsubmit"
options_described "$man/faxcustomers.1" "$faxcustomers"
options_described "$man/faxbridge.8" "$faxbridge"

# A key as the page shows it, in bold at the start of its item.
keys_described() {
  local page=$1 program=$2 option
  for option in $("$program" --help | grep -o -- '--[a-z-]*' | sort -u); do
    case $option in --help | --version | --config) continue ;; esac
    grep -qE "^\.BI? ${option#--}"'( |$)' <(sed 's/\\-/-/g' "$page") ||
      fail "$(basename "$page") does not describe the key ${option#--}"
  done
}
keys_described "$man/txjobq.conf.5" "$txjobq"
keys_described "$man/faxbridge.conf.5" "$faxbridge"

# "Names" a page: a .BR line with the page and its section.
names() { grep -qF ".BR $2 ($3)" "$1"; }
for program in txjobq faxsubmit faxcustomers; do
  names "$man/txjobq.conf.5" "$program" 1 || fail "txjobq.conf.5 does not say whether $program reads it"
  names "$man/$program.1" txjobq.conf 5 || fail "$program.1 does not point at txjobq.conf(5)"
done
names "$man/txjobq.conf.5" faxbridge 8 || fail "txjobq.conf.5 does not say what faxbridge reads of it"
names "$man/faxbridge.conf.5" faxbridge 8 || fail "faxbridge.conf.5 does not name its program"
for conf in txjobq.conf faxbridge.conf; do
  names "$man/faxbridge.8" "$conf" 5 || fail "faxbridge.8 does not point at $conf(5)"
  names "$man/txjobq.1" "$conf" 5 || fail "txjobq.1 does not point at $conf(5)"
done
see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$man/txjobq.1")
for page in "faxbridge (8)" "faxcustomers (1)" "faxsubmit (1)"; do
  grep -qF ".BR $page" <<<"$see_also" || fail "SEE ALSO of txjobq.1 does not name ${page/ /}"
done
for section in EXAMPLES FILES; do
  for page in txjobq.conf.5 faxbridge.conf.5; do
    grep -q "^\.SH $section" "$man/$page" || fail "$page has no $section"
  done
done
for lock in ENVELOP.LCK FAXENVLP.LCK; do
  grep -qF "$lock" "$man/txjobq.conf.5" || fail "txjobq.conf.5 does not say how $lock is made"
done

# The daemon in section 8, its files where the package puts them.
[ ! -e "$man/faxbridge.1" ] || fail "faxbridge.1: the daemon's page is in section 8"
grep -q 'install(TARGETS faxbridge RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})' "$source_dir/packaging.cmake" ||
  fail "packaging.cmake does not install faxbridge in sbin"
for path in /usr/lib/systemd/system/faxbridge.service /usr/lib/sysusers.d/faxbridge.conf \
  /usr/lib/tmpfiles.d/faxbridge.conf /var/spool/txjobq/out; do
  grep -qF "$path" "$man/faxbridge.8" || fail "faxbridge.8 does not name $path"
done
grep -nE '(^|[^r])/lib/systemd/system' "$man"/*.[158] && fail "a page names /lib/systemd/system, not /usr/lib/systemd/system"
grep -q '^d /var/spool/txjobq/out 2770 faxbridge fax' "$source_dir/packaging/faxbridge.tmpfiles" ||
  fail "faxbridge.tmpfiles does not make the spool the pages describe"

[ "$status" -eq 0 ] && echo "manual pages agree with the programs and the package"
exit "$status"
