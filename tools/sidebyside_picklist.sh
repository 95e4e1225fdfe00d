#!/usr/bin/env bash
# Runs two builds of txjobq through the customer search's pick lists on the
# benchmark's customer files (1,000 and 10,000 customers, and 1,000,000 with
# --large: numbers repeated ten times, some in the overflow areas, every 101st
# deleted) with random key scripts, and compares every screen frame and the
# exit status.  For a change of the pick list that must keep its screens byte
# for byte:
#   tools/sidebyside_picklist.sh OLD_TXJOBQ NEW_TXJOBQ [RUNS] [SEED] [--large]
# BENCH_CUSTOMER_BROWSE names the program that writes the files (default: the
# dev build's bench/bench_customer_browse).  Exit status 0 when every run
# agrees, 1 at the first that does not (its folder is kept and named), 2 for
# bad arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
large=0
args=()
for arg in "$@"; do
  if [ "$arg" = --large ]; then large=1; else args+=("$arg"); fi
done
if ((${#args[@]} < 2)); then
  echo "usage: tools/sidebyside_picklist.sh OLD_TXJOBQ NEW_TXJOBQ [RUNS] [SEED] [--large]" >&2
  exit 2
fi
old=$(realpath "${args[0]}") new=$(realpath "${args[1]}")
runs=${args[2]:-60} seed=${args[3]:-1994}
writer=$(realpath "${BENCH_CUSTOMER_BROWSE:-build/dev/bench/bench_customer_browse}")
for program in "$old" "$new" "$writer"; do
  [ -x "$program" ] || { echo "sidebyside_picklist: $program is not a program" >&2; exit 2; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/txjobq-picklist.XXXXXX")
RANDOM=$seed
sizes=(1000 10000)
((large)) && sizes+=(1000000)
for size in "${sizes[@]}"; do
  "$writer" --write "$scratch/customers-$size" "$size"
  mkdir -p "$scratch/customers-$size/tmp"
done

# The list's keys, the paging ones more often; letters move the list to a key.
keys=(PgDn PgDn PgDn PgDn PgUp PgUp Down Down Up Home End Bksp text:a text:e text:m text:s text:z text:1
      text:0 "text: " F1 Esc)
letters=(A B E F H K M MEI MEIS S SCH W Z 0 00 1 5 9)

# A search from the name field or, through the menu of search modes
# (--search-menu), any of the four, then keys in the list.  Sets menu.
script_for() {
  local length=$((RANDOM % 60 + 10)) i mode=$((RANDOM % 5))
  printf '%s\n' "text:${letters[RANDOM % ${#letters[@]}]}" F2
  menu=
  if ((mode < 4)); then
    menu=--search-menu
    for ((i = 0; i < mode; i++)); do printf '%s\n' Down; done
    printf '%s\n' Enter
    ((mode == 2)) && printf '%s\n' "text:${letters[RANDOM % ${#letters[@]}]}" Enter
  fi
  for ((i = 0; i < length; i++)); do printf '%s\n' "${keys[RANDOM % ${#keys[@]}]}"; done
  printf '%s\n' Esc Esc Esc
}

spool() {
  local program=$1 dir=$2 keys=$3 frames=$4 status=0
  (cd "$dir" && TXJOBQ_NOW=2026-12-22T10:00:00 TXJOBQ_SYSTEM_CONFIG="$dir/tmp/none.conf" XDG_CONFIG_HOME="$dir/tmp" \
    "$program" --keys "$keys" --screen-log "$frames" --envelope-dir . --temp-dir "$dir/tmp" $menu >/dev/null 2>&1) ||
    status=$?
  echo "status $status"
  cat "$frames"
}

for ((run = 1; run <= runs; run++)); do
  size=${sizes[RANDOM % ${#sizes[@]}]}
  dir=$scratch/customers-$size
  script_for >"$scratch/keys"
  spool "$old" "$dir" "$scratch/keys" "$scratch/frames" >"$scratch/old.txt"
  spool "$new" "$dir" "$scratch/keys" "$scratch/frames" >"$scratch/new.txt"
  if ! cmp -s "$scratch/old.txt" "$scratch/new.txt"; then
    echo "sidebyside_picklist: run $run differs ($size customers, seed $seed): $scratch/keys, $scratch/old.txt, $scratch/new.txt"
    diff "$scratch/old.txt" "$scratch/new.txt" | head -n 20
    exit 1
  fi
done
echo "sidebyside_picklist: $runs runs, no difference"
rm -rf "$scratch"
