#!/usr/bin/env bash
# faxbridge's manual page and systemd unit against the program: every option
# that --help shows is described in the page, the page formats without a
# warning, and systemd-analyze (where the machine has it) finds nothing to
# say about the unit.
#   tests/bridge_docs.sh SOURCE_DIR FAXBRIDGE
set -uo pipefail
source_dir=$1 faxbridge=$(realpath "$2")
status=0
fail() { echo "$*"; status=1; }

page=$source_dir/man/faxbridge.8
for option in $("$faxbridge" --help | grep -o -- '--[a-z-]*' | sort -u) --help --version; do
  grep -qF -- "${option//-/\\-}" "$page" || fail "faxbridge.8 does not describe $option"
done
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "faxbridge.8: $warnings"

if command -v systemd-analyze >/dev/null; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-unit.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  sed "s|@FAXBRIDGE_BINDIR@|$(dirname "$faxbridge")|" "$source_dir/packaging/faxbridge.service.in" \
    >"$scratch/faxbridge.service"
  said=$(systemd-analyze verify --man=no "$scratch/faxbridge.service" 2>&1)
  [ -z "$said" ] || fail "faxbridge.service: $said"
fi

[ "$status" -eq 0 ] && echo "manual page and unit agree with faxbridge"
exit "$status"
