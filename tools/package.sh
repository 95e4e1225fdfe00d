#!/usr/bin/env bash
# Builds the release programs and the Debian package, checks the package
# with lintian (no errors) and the manual pages for formatting warnings,
# unpacks it into a scratch root and runs the installed programs from
# there: --version, --help and a scripted run of the installed demo.  As
# root on a machine without the package, it also installs and removes it.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh package
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/txjobq_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"

for page in man/*.[158]; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "$page: $warnings"; exit 1; fi
done

lintian_out=$(lintian --allow-root "$deb" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then echo "lintian reports errors"; exit 1; fi

root=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
"$bin/txjobq" --version | grep -q "^txjobq 7.10"
"$bin/faxsubmit" --help | grep -q "Usage: faxsubmit"
"$bin/txjobq" --help | grep -q -- "--envelope-dir"
"$bin/faxcustomers" --help | grep -q "Usage: faxcustomers"
"$bin/faxbridge" --help | grep -q "Usage: faxbridge"
unit=$root/usr/lib/systemd/system/faxbridge.service
grep -q '^ExecStart=/usr/bin/faxbridge ' "$unit"

# The installed demo, scripted: confirm the selection, leave the list, leave
# the program.
demo=$root/demo-run
cp -r "$root/usr/share/txjobq/demo" "$demo"
printf '%s\n' Enter F10 text:J Esc text:1 Esc >"$root/keys"
TXJOBQ_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=/nonexistent \
  "$bin/txjobq" --envelope-dir "$demo" --drive "F=$demo" --keys "$root/keys" --screen-log "$root/screen.log"
grep -q "Faxspooler - Job Bearbeitung" "$root/screen.log"
"$bin/faxsubmit" --envelope-dir "$demo" --drive "F=$demo" --document 'F:\FAXDOC\ANG00100.TXT' \
  --fax '0221 1' --name 'Paket' --date 22.12.26 --time 10:00
grep -q '"Paket"' "$demo/ENVELOP.FAX"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' txjobq 2>/dev/null | grep -q "install ok installed"; then
  dpkg -i "$deb" >/dev/null
  /usr/bin/txjobq --version >/dev/null
  man -w txjobq >/dev/null
  man -w faxbridge >/dev/null
  if command -v systemd-analyze >/dev/null; then
    said=$(systemd-analyze verify --man=no /usr/lib/systemd/system/faxbridge.service 2>&1)
    if [ -n "$said" ]; then echo "faxbridge.service: $said"; exit 1; fi
  fi
  dpkg -r txjobq >/dev/null
  if [ -e /usr/bin/txjobq ] || [ -e /usr/share/txjobq ] || [ -e /usr/lib/systemd/system/faxbridge.service ]; then echo "the package left files behind"; exit 1; fi
  echo "installed and removed cleanly"
fi
echo "package checks passed"
