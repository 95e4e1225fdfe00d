#!/usr/bin/env bash
# Builds txjobq in the dev preset and in the sanitizer preset and runs every
# test in both, runs each fuzz target for a bounded time, then builds and
# checks the Debian package.  Exits non-zero when a build, a test, a fuzz
# target or a package check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in dev asan; do
  tools/setup.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
done
tools/fuzz.sh "${TXJOBQ_FUZZ_SECONDS:-15}"
tools/package.sh
