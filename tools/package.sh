#!/usr/bin/env bash
# Builds the Debian package from the repository with dpkg-buildpackage
# (debian/) into build/package/ and checks it: lintian without errors or
# warnings (debian/txjobq.lintian-overrides gives the reason of each one
# passed over), hardening-check on every program, the manual pages without
# formatting warnings, the unpacked programs run (--version, --help, the
# installed demo scripted).  Then the package is installed, upgraded from
# the previous version and purged in a clean Debian 12 root
# (tools/packageroot.sh).
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh package

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
out=$PWD/build/package
rm -rf "$out"
mkdir -p "$out"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# --post-clean leaves the repository as it was (debian/rules clean).
if ! TXJOBQ_PACKAGE_DIR=$out DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b --post-clean \
  --buildinfo-option=-u"$out" --buildinfo-file="$out/txjobq_${version}_$arch.buildinfo" \
  --changes-option=-u"$out" --changes-file="$out/txjobq_${version}_$arch.changes" >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  exit 1
fi
deb=$out/txjobq_${version}_$arch.deb
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Depends

# Every page formats without a warning and is in the package, in the
# section its name ends in.
contents=$(dpkg-deb -c "$deb")
for page in man/*.[158]; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "$page: $warnings"; exit 1; fi
  name=$(basename "$page")
  grep -q " ./usr/share/man/man${name##*.}/$name.gz$" <<<"$contents" || { echo "$name is not in the package"; exit 1; }
done

# Overridden tags are shown (O:, with their reason) but pass.
said=$(lintian --allow-root --fail-on none --show-overrides "$deb")
echo "lintian:"$'\n'"$said"
if grep -q '^[EW]:' <<<"$said"; then echo "lintian reports errors or warnings"; exit 1; fi

root=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# Control-flow protection is not asked for: Debian 12's C library start
# files carry no CET marks, so no program linked on it has them (see
# debian/rules).
echo "hardening-check:"
for program in "$root"/usr/bin/* "$root"/usr/sbin/*; do
  hardening-check --nocfprotection "$program"
done

bin=$root/usr/bin
[ "$("$bin/txjobq" --version | head -n 1)" = "txjobq 7.10" ]
"$bin/faxsubmit" --help | grep -q "Usage: faxsubmit"
"$bin/txjobq" --help | grep -q -- "--envelope-dir"
"$bin/faxcustomers" --help | grep -q "Usage: faxcustomers"
"$root/usr/sbin/faxbridge" --help | grep -q "Usage: faxbridge"
grep -q '^ExecStart=/usr/sbin/faxbridge ' "$root/usr/lib/systemd/system/faxbridge.service"

# The installed demo, scripted: confirm the selection, leave the list, leave
# the program.
demo=$root/demo-run
cp -r "$root/usr/share/txjobq/demo" "$demo"
printf '%s\n' Enter F10 text:J Esc text:1 Esc >"$root/keys"
TXJOBQ_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=/nonexistent \
  "$bin/txjobq" --envelope-dir "$demo" --drive "F=$demo" --keys "$root/keys" --screen-log "$root/screen.log"
grep -q "Faxspooler - Job Bearbeitung" "$root/screen.log"
TXJOBQ_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=/nonexistent \
  "$bin/faxsubmit" --envelope-dir "$demo" --drive "F=$demo" --document 'F:\FAXDOC\ANG00100.TXT' \
  --fax '0221 1' --name 'Paket' --date 22.12.26 --time 10:00
grep -q '"Paket"' "$demo/ENVELOP.FAX"

tools/packageroot.sh "$deb"
echo "package checks passed"
