#!/usr/bin/env bash
# Runs two builds of txjobq on the same random envelope directories and key
# scripts and compares all that an operator or another program can see: every
# screen frame, the exit status, ENVELOP.FAX, the job store as the run left it
# (a script ends while the list is open), FAXINST, the output files and the
# documents still there.  Each directory gets a second script, which finds
# the store the first left and takes it over.  For a change that must keep
# behaviour byte for byte:
#   tools/sidebyside.sh OLD_TXJOBQ NEW_TXJOBQ [RUNS] [SEED]
# MAKE_ENVELOPE_DIR names the generator of the directories (default: the dev
# build's bench/make_envelope_dir).  Exit status 0 when every run agrees, 1 at
# the first that does not (its folder is kept and named), 2 for bad arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  echo "usage: tools/sidebyside.sh OLD_TXJOBQ NEW_TXJOBQ [RUNS] [SEED]" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
runs=${3:-200} seed=${4:-1994}
generator=$(realpath "${MAKE_ENVELOPE_DIR:-build/dev/bench/make_envelope_dir}")
for program in "$old" "$new" "$generator"; do
  [ -x "$program" ] || { echo "sidebyside: $program is not a program" >&2; exit 2; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-sidebyside.XXXXXX")
RANDOM=$seed

# Keys an operator presses, the common ones more often; the selection is
# confirmed first in most scripts, so that most of a script works in the list.
keys=(Down Down Down Up PgDn PgUp Home End Enter Del F5 F6 F7 F9 Esc Esc F10 F1 F2 Tab
      text:j text:j text:n text:1 text:2 text:3 text:4 text:5 text:6 text:7
      "text:0221 445566" text:abc Bksp Right Left)

# FAXINST: the control line names two fields, the output path is C:\OUT\,
# collecting on or off.
write_settings() {
  local collect=$1
  {
    printf '%-70s' '#FAX #KBEZ #DAT'
    printf '%-70s' '' '' '' '' ''
    printf '%-55s' 'C:\OUT\'
    printf "\\x$collect\\x00"
    printf '%-55s' '--- #KBEZ ---'
  } >"$2/FAXINST"
}

script_for() {
  local length=$((RANDOM % 40 + 1)) i
  ((RANDOM % 5 == 0)) || printf '%s\n' Enter F10 text:j
  for ((i = 0; i < length; i++)); do printf '%s\n' "${keys[RANDOM % ${#keys[@]}]}"; done
}

# A job store's slots name the envelope file they were read from by its
# identity on the disk (4 bytes after each 180-byte record), which is each
# copy's own: that is left out, the rest compared.
store_digest() {
  perl -0777 -ne 'for (my $at = 180; $at + 4 <= length; $at += 192) { substr($_, $at, 4) = "\0" x 4 } print' "$1" |
    sha256sum | awk -v name="$1" '{ print $1, name }'
}

# Everything of the directory as the run left it, and its frames.  Output
# files are named after the clock, so they are listed by their order; those
# the first script left (named in $2 when given) come first, so that the
# second script's names, which the clock may put among them, change nothing.
outcome() {
  local dir=$1 earlier=${2:-/dev/null} store
  (cd "$dir" && find . -path ./OUT -prune -o -type f ! -name '*.LCK' ! -name 'FAXENVLP*' ! -name 'keys*' \
    ! -name 'frames*' -print0 | sort -z | xargs -0 -r sha256sum)
  for store in $(cd "$dir" && find . -maxdepth 1 -type f -name 'FAXENVLP*' ! -name '*.LCK' | sort); do
    (cd "$dir" && store_digest "$store")
  done
  (cd "$dir/OUT" && find . -type f | LC_ALL=C sort >"$dir.names" &&
    { LC_ALL=C comm -12 "$earlier" "$dir.names"; LC_ALL=C comm -13 "$earlier" "$dir.names"; } | tr '\n' '\0' |
    xargs -0 -r sha256sum | awk '{ print $1, "output file", NR }')
  cat "$dir/frames"
}

# One run of the program in the directory, with the script and frame log given.
spool() {
  local program=$1 work=$2 keys=$3 frames=$4 status=0
  (cd "$work" && TXJOBQ_NOW=2026-12-22T10:00:00 TXJOBQ_SYSTEM_CONFIG="$work/tmp/none.conf" XDG_CONFIG_HOME="$work/tmp" \
    "$program" --keys "$keys" --screen-log "$frames" --envelope-dir . --drive "C=$work" --drive "F=$work" \
    --temp-dir "$work/tmp" >/dev/null 2>&1) || status=$?
  echo "status $status"
}

run_one() {
  local program=$1 base=$2 work=$3
  rm -rf "$work"
  cp -a "$base" "$work"
  spool "$program" "$work" keys frames
  outcome "$work"
  cp "$work.names" "$work.first"
  spool "$program" "$work" keys2 frames2
  outcome "$work" "$work.first"
  cat "$work/frames2"
}

for ((run = 1; run <= runs; run++)); do
  base=$scratch/base
  rm -rf "$base"
  mkdir -p "$base"
  "$generator" "$base" $((RANDOM % 60 + 1)) $((seed + run)) >/dev/null
  mkdir -p "$base/OUT" "$base/tmp"
  write_settings $((RANDOM % 2)) "$base"
  script_for >"$base/keys"
  script_for >"$base/keys2"
  run_one "$old" "$base" "$scratch/work" >"$scratch/old.txt"
  run_one "$new" "$base" "$scratch/work" >"$scratch/new.txt"
  if ! cmp -s "$scratch/old.txt" "$scratch/new.txt"; then
    echo "sidebyside: run $run differs (seed $seed): $scratch/base, $scratch/old.txt, $scratch/new.txt"
    diff "$scratch/old.txt" "$scratch/new.txt" | head -n 20
    exit 1
  fi
done
echo "sidebyside: $runs runs, no difference"
rm -rf "$scratch"
