#!/usr/bin/env bash
# Runs two builds of txjobq on the same generated envelope directories of
# the sizes given (ENVELOP.FAX only, no documents), sorted by short name and by fax number, and compares the
# job store each intake leaves (its slots' envelope identity left out, which
# is each copy's own) and ENVELOP.FAX.  For sizes past the sort memory's
# limit too, which the test suite does not reach:
#   tools/samestore.sh OLD_TXJOBQ NEW_TXJOBQ JOBS... [--seed N]
# MAKE_ENVELOPE_DIR names the generator (default: the dev build's
# bench/make_envelope_dir).  Exit status 0 when every store agrees, 1 at
# the first that does not, 2 for bad arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 3)); then
  echo "usage: tools/samestore.sh OLD_TXJOBQ NEW_TXJOBQ JOBS... [--seed N]" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
shift 2
seed=1994 sizes=()
while (($#)); do
  if [ "$1" = --seed ]; then seed=$2; shift 2; else sizes+=("$1"); shift; fi
done
generator=$(realpath "${MAKE_ENVELOPE_DIR:-build/dev/bench/make_envelope_dir}")
for program in "$old" "$new" "$generator"; do
  [ -x "$program" ] || { echo "samestore: $program is not a program" >&2; exit 2; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-samestore.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

keys_for() {
  case $1 in
    short) printf '%s\n' F10 F10 text:J ;;
    fax) printf '%s\n' Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Space Enter text:J ;;
  esac
}

# The store's bytes without the 4 bytes of identity after each 180-byte
# record, and the envelope file, as one digest each.
outcome() {
  perl -0777 -ne 'for (my $at = 180; $at + 4 <= length; $at += 192) { substr($_, $at, 4) = "\0" x 4 } print' \
    "$1/FAXENVLP" | sha256sum | cut -d' ' -f1
  sha256sum <"$1/ENVELOP.FAX" | cut -d' ' -f1
}

run_one() {
  local program=$1 base=$2 order=$3 work=$scratch/work
  rm -rf "$work"
  mkdir -p "$work/tmp"
  cp "$base/ENVELOP.FAX" "$work/"
  keys_for "$order" >"$work/keys"
  local status=0
  (cd "$work" && TXJOBQ_NOW=2026-12-22T10:00:00 TXJOBQ_SYSTEM_CONFIG="$work/tmp/none.conf" XDG_CONFIG_HOME="$work/tmp" \
    "$program" --keys keys --envelope-dir . --drive "F=$base" --temp-dir "$work/tmp" >/dev/null 2>&1) || status=$?
  ((status == 3)) || { echo "samestore: $program ended with $status" >&2; return 1; }
  outcome "$work"
}

for jobs in "${sizes[@]}"; do
  base=$scratch/base-$jobs
  "$generator" "$base" "$jobs" "$seed" --no-documents >/dev/null
  for order in short fax; do
    a=$(run_one "$old" "$base" "$order") && b=$(run_one "$new" "$base" "$order") || exit 1
    if [ "$a" != "$b" ]; then
      echo "samestore: $jobs jobs by $order: the stores differ" >&2
      exit 1
    fi
    echo "$jobs jobs by $order: the same store and envelope file"
  done
  rm -rf "$base"
done
