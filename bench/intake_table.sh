#!/usr/bin/env bash
# Runs the intake benchmarks once (each iteration the spooler and sort on the
# same file) and prints the table of bench/README.md: per sort order and size
# the spooler's time, sort's time, their ratio against its goal, and both
# memory peaks.
#   bench/intake_table.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
build=${1:?usage: bench/intake_table.sh BUILD_DIR [REPETITIONS]}
repetitions=${2:-1}
"$build/bench/bench_spooler" --benchmark_filter='BM_intake(_fax|_none|_own)?/' \
  --benchmark_repetitions="$repetitions" --benchmark_format=csv 2>/dev/null |
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
    $1 ~ /_(mean|stddev|cv)"$/ { next }
    {
      name = $1; gsub(/"/, "", name); split(name, part, "/")
      order = part[1]; sub(/^BM_intake_?/, "", order)
      if (order == "") order = "short name"; else if (order == "fax") order = "fax number";
      else if (order == "none") order = "none (envelope order)"; else if (order == "own") order = "short name, own sort"
      jobs = part[2]
      goal = jobs >= 100000 ? 0.5 : (jobs <= 1000 ? 1.0 : 0)
      ratio = $column["ratio"]
      verdict = goal == 0 || order ~ /own/ ? "" : (ratio <= goal ? "met" : "not met")
      printf "| %s | %\047d | %.1f | %.1f | %.2f | %s | %.1f | %.1f |\n", order, jobs, $column["real_time"],
             $column["sort_ms"], ratio, goal == 0 || order ~ /own/ ? "" : sprintf("<= %.1f: %s", goal, verdict),
             $column["peak_rss_MiB"], $column["sort_rss_MiB"]
    }
    BEGIN {
      print "| Order | Jobs | txjobq (ms) | sort (ms) | txjobq / sort | goal | txjobq peak (MiB) | sort peak (MiB) |"
      print "|---|---:|---:|---:|---:|---|---:|---:|"
    }'
