#!/usr/bin/env bash
# Builds txjobq in the dev preset and in the sanitizer preset and runs every
# test in both, runs the benchmarks once each (dev build), runs each fuzz
# target for a bounded time, then builds and checks the Debian package.
# Every run works in folders of its own and each fax server test on a fax
# line of its own, so that two runs at once on one machine (from two clones)
# do not collide.  Exits non-zero when a build, a test, a fuzz target or a
# package check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in dev asan; do
  tools/setup.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
done
ctest --preset bench-once
tools/fuzz.sh "${TXJOBQ_FUZZ_SECONDS:-15}"
tools/package.sh
