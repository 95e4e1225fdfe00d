#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a scratch copy of its seed corpus.  Exits non-zero when a target crashes;
# the crashing input is left in the scratch folder and named in the output.
#   tools/fuzz.sh [seconds per target]     (default: 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
targets=(envelope faxinst screencode keyscript)
tools/setup.sh fuzz "${targets[@]/#/fuzz_}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-fuzz.XXXXXX")
status=0
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  cp tests/fuzz/corpus/$target/* "$scratch/$target/"
  echo "fuzz_$target: ${seconds}s"
  if ! build/fuzz/tests/fuzz/fuzz_$target "$scratch/$target" -max_total_time="$seconds" \
       -artifact_prefix="$scratch/$target-" -print_final_stats=0 >"$scratch/$target.log" 2>&1; then
    echo "fuzz_$target found a crash:"; tail -n 30 "$scratch/$target.log"; status=1
  fi
done
[ "$status" -eq 0 ] && rm -rf "$scratch"
exit "$status"
