#!/usr/bin/env bash
# Builds txjobq in the dev preset and in the sanitizer preset and runs every
# test in both.  Exits non-zero when a build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in dev asan; do
  tools/setup.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
done
