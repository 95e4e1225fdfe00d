#!/usr/bin/env bash
# Builds txjobq and starts it on a scratch copy of the bundled demo envelope
# directory, so the repository stays clean.  Extra arguments go to txjobq.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh release
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-demo.XXXXXX")
cp -r demo/. "$scratch"/
# The demo's FAXINST hands the faxes over to F:\AUSGANG\, inside the copy.
mkdir -p "$scratch/AUSGANG"
echo "Demo envelope directory: $scratch"
# The demo's envelope file names its documents on drive F:, as the suite's
# other programs write them; F: is the scratch directory here.
status=0
build/release/txjobq --envelope-dir "$scratch" --drive "F=$scratch" "$@" || status=$?
echo "The demo's faxes are in $scratch/AUSGANG; remove the demo with: rm -r $scratch"
exit "$status"
