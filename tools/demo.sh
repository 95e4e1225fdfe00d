#!/usr/bin/env bash
# Builds txjobq and starts it on a scratch copy of the bundled demo envelope
# directory, so the repository stays clean.  Extra arguments go to txjobq.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh release
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-demo.XXXXXX")
cp -r demo/. "$scratch"/
echo "Demo envelope directory: $scratch"
# The demo's envelope file names its documents on drive F:, as the suite's
# other programs write them; F: is the scratch directory here.
exec build/release/txjobq --envelope-dir "$scratch" --drive "F=$scratch" "$@"
