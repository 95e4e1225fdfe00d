#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each target's saved
# regressions (tests/fuzz/regressions/<target>/) and runs each for a bounded
# time on a scratch copy of its seed corpus.  Exits non-zero when a target
# crashes or an oracle fails; the input is left in the scratch folder and
# named in the output.
#   tools/fuzz.sh [seconds per target]     (default: 20)
#
# The readers' targets take their files from memory (runtime/base/memfiles.h), not
# from the disk.  Inputs a second, 15 s runs of the fuzz preset on a shared
# machine under load (about 20 on 15 cores), each figure the range of a few runs:
#   target       on disk (before)   from memory
#   envelope     250 - 1,400        10,000 - 13,000
#   faxinst      230 - 1,000        25,000 - 28,000
#   screencode   13,000             13,000  (no files; resets the screen per input)
#   keyscript    21,000 - 23,000    same    (no files: the machine's ceiling for a small target)
#   writeback    -                  150 - 250  (real files on tmpfs: intake, sort, copy, deletions)
#   storebuild   -                  590        (two intakes into a real store in /dev/shm)
#   customercsv  -                  (no files: the reader of an office's customer export)
# The envelope target spends its time in the reader and in libFuzzer's own
# bookkeeping now; what is left of the platform is the claim's lock file.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
targets=(envelope faxinst screencode keyscript writeback storebuild customercsv)
tools/setup.sh fuzz "${targets[@]/#/fuzz_}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-fuzz.XXXXXX")
scratch=$(cd "$scratch" && pwd)  # fuzz_writeback works in a folder of its own: paths must be absolute
status=0
for target in "${targets[@]}"; do
  binary=build/fuzz/tests/fuzz/fuzz_$target
  options=(-artifact_prefix="$scratch/$target-" -print_final_stats=0)
  case $target in envelope | writeback | storebuild) options+=(-max_len=12000) ;; esac
  regressions=("$PWD"/tests/fuzz/regressions/$target/*)
  if [ -e "${regressions[0]}" ] && ! "$binary" "${options[@]}" "${regressions[@]}" >"$scratch/$target-regressions.log" 2>&1; then
    echo "fuzz_$target fails a saved regression:"; tail -n 30 "$scratch/$target-regressions.log"; status=1
    continue
  fi
  mkdir -p "$scratch/$target"
  cp tests/fuzz/corpus/$target/* "$scratch/$target/"
  if ! "$binary" "$scratch/$target" -max_total_time="$seconds" "${options[@]}" >"$scratch/$target.log" 2>&1; then
    echo "fuzz_$target found a crash:"; tail -n 30 "$scratch/$target.log"; status=1
    continue
  fi
  echo "fuzz_$target: ${seconds}s, $(grep -o 'exec/s: [0-9]*' "$scratch/$target.log" | tail -n 1)"
done
[ "$status" -eq 0 ] && rm -rf "$scratch"
exit "$status"
