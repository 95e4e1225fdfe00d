#!/usr/bin/env bash
# Builds the release programs and the Debian package, checks the package
# with lintian (no errors) and the manual pages for formatting warnings,
# unpacks it into a scratch root and runs the installed programs from
# there: --version, --help and a scripted run of the installed demo.  As
# root it also installs and removes it, on a private copy of the machine.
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

# Installed and removed on a copy of the machine that only this check sees:
# /usr, /etc and /var are overlays in a mount namespace of its own, so that
# neither the machine's dpkg database nor its files change, and runs at the
# same time (or apt on the machine meanwhile) take no lock of each other's.
# The layers' upper halves are on a tmpfs of the namespace's own, outside
# the three trees whatever TMPDIR is.
install_check() {
  local deb=$1 layers=/mnt dir said
  mount -t tmpfs -o mode=0700 txjobq-package "$layers"
  for dir in usr etc var; do
    mkdir -p "$layers/upper/$dir" "$layers/work/$dir"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/upper/$dir,workdir=$layers/work/$dir" "/$dir"
  done
  dpkg -i "$deb" >/dev/null
  /usr/bin/txjobq --version >/dev/null
  man -w txjobq >/dev/null
  man -w faxbridge >/dev/null
  if command -v systemd-analyze >/dev/null; then
    said=$(systemd-analyze verify --man=no /usr/lib/systemd/system/faxbridge.service 2>&1)
    if [ -n "$said" ]; then echo "faxbridge.service: $said"; return 1; fi
  fi
  dpkg -r txjobq >/dev/null
  if [ -e /usr/bin/txjobq ] || [ -e /usr/share/txjobq ] || [ -e /usr/lib/systemd/system/faxbridge.service ]; then
    echo "the package left files behind"
    return 1
  fi
}
if [ "$(id -u)" -eq 0 ]; then
  unshare --mount --propagation private bash -c "set -euo pipefail; $(declare -f install_check); install_check \"\$1\"" \
    install-check "$(realpath "$deb")"
  echo "installed and removed cleanly"
fi
echo "package checks passed"
