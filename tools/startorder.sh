#!/usr/bin/env bash
# Writes cmake/startorder.txt: the functions a scripted start on a one-line
# envelope file runs until its first frame, by their linkage names, which
# name their sections under -ffunction-sections.  cmake/linking.cmake puts
# those sections first in the programs' code, so that a start maps a few
# hundred KiB of the code and not all of it.  Run it after larger changes to
# the start; a name that is gone is only left out of the order.
#   tools/startorder.sh [BUILD_DIR]      (default build/release; needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
work=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-startorder.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\r\n' '"F:\FAXDOC\D0000001.TXT","013 5409020","Schwarz Optik 924","28.02.26","13:35","062","003"' \
  >"$work/ENVELOP.FAX"
printf '%s\n' F10 F10 text:J >"$work/keys"
# The script ends inside the list: the run's status is not 0.
TXJOBQ_NOW=2026-12-22T10:00:00 TXJOBQ_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=/nonexistent \
  valgrind -q --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$work/profile" \
  "$build/txjobq" --keys "$work/keys" --envelope-dir "$work" --temp-dir "$work" --drive "F=$work" >/dev/null || true
{
  echo "# Written by tools/startorder.sh: the functions a start runs until its first frame,"
  echo "# in the order of their names (the order among them matters little)."
  # A complete object's constructor or destructor (C1, D1, D0) is often an
  # alias of the base object's (C2, D2), whose section holds the code.
  awk '/^ob=/ { ours = ($0 ~ /\/txjobq$/) }
       /^fn=/ && ours { name = substr($0, 4); if (name ~ /^[A-Za-z_][A-Za-z0-9_.$]*$/) print name }' "$work/profile" |
    while read -r name; do
      echo "$name"
      case "$name" in
        *C1E*) echo "${name/C1E/C2E}" ;;
        *D1Ev* | *D0Ev*) echo "${name/D[01]Ev/D2Ev}" ;;
      esac
    done | LC_ALL=C sort -u
} >cmake/startorder.txt
echo "cmake/startorder.txt: $(grep -vc '^#' cmake/startorder.txt) functions"
