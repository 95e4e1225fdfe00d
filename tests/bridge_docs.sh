#!/usr/bin/env bash
# faxbridge's manual page and systemd unit against the program: every option
# that --help shows is described in the page, the page formats without a
# warning, systemd-analyze (where the machine has it) finds nothing to say
# about the unit and measures its sandbox at 4.0 or less, and the system
# user it runs as is made by the sysusers.d file.
#   tests/bridge_docs.sh SOURCE_DIR FAXBRIDGE
set -uo pipefail
source_dir=$(realpath "$1") faxbridge=$(realpath "$2")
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
  # The sandbox: systemd's own measure of what the service may reach, at
  # most 4.0 of 10 ("OK"); --offline reads the file without a running systemd.
  exposure=$(systemd-analyze security --offline=yes --no-pager "$scratch/faxbridge.service" 2>/dev/null |
    sed -n 's/.*Overall exposure level for faxbridge.service: \([0-9.]*\).*/\1/p')
  if [ -z "$exposure" ]; then
    echo "systemd-analyze cannot measure the unit offline; its exposure is not checked"
  elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }'; then
    fail "faxbridge.service: exposure $exposure, more than 4.0"
  fi
fi

# The system user the unit runs as, made as the package makes it, in a
# scratch root that has Debian's group fax.
if command -v systemd-sysusers >/dev/null; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-sysusers.XXXXXX")
  mkdir "$root/etc"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\nfax:x:21:\n' >"$root/etc/group"
  systemd-sysusers --root="$root" "$source_dir/packaging/faxbridge.sysusers" >/dev/null 2>&1
  user=$(grep '^faxbridge:' "$root/etc/passwd")
  [[ "$user" == faxbridge:x:*:21:*:/usr/sbin/nologin ]] ||
    fail "faxbridge.sysusers: the user is not faxbridge in the group fax without a login: $user"
  [ "$(grep -c '^fax:' "$root/etc/group")" -eq 1 ] || fail "faxbridge.sysusers: the group fax is made again"
  grep -q '^User=faxbridge$' "$source_dir/packaging/faxbridge.service.in" &&
    grep -q '^Group=fax$' "$source_dir/packaging/faxbridge.service.in" ||
    fail "faxbridge.service does not run as the user of faxbridge.sysusers"
  rm -rf "$root"
fi

[ "$status" -eq 0 ] && echo "manual page and unit agree with faxbridge"
exit "$status"
