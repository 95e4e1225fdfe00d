#!/usr/bin/env bash
# Runs the intake benchmarks once (each iteration the spooler and then sort,
# run directly, on the same file and the same cores) and prints the table of
# bench/README.md: per sort order, cores and size the spooler's time, sort's
# time, their ratio against its goal, and both memory peaks.
#   bench/intake_table.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
build=${1:?usage: bench/intake_table.sh BUILD_DIR [REPETITIONS]}
repetitions=${2:-1}
"$build/bench/bench_spooler" --benchmark_filter='BM_intake(_fax|_none|_own|_one_core|_busy_cores?)?/' \
  --benchmark_repetitions="$repetitions" --benchmark_format=csv 2>/dev/null |
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
    $1 ~ /_(mean|median|stddev|cv)"$/ { next }
    {
      name = $1; gsub(/"/, "", name); split(name, part, "/")
      order = part[1]; sub(/^BM_intake_?/, "", order)
      cores = "any"
      if (order == "one_core") { order = ""; cores = "one" }
      else if (order == "busy_core") { order = ""; cores = "one, shared with a busy loop" }
      else if (order == "busy_cores") { order = ""; cores = "two, each shared with a busy loop" }
      if (order == "") order = "short name"; else if (order == "fax") order = "fax number";
      else if (order == "none") order = "none (envelope order)"; else if (order == "own") order = "short name, own sort"
      jobs = part[2]
      goal = 0
      if (jobs >= 100000) goal = cores ~ /busy/ ? 1.0 : 0.7
      else if (jobs <= 1000) goal = 1.0
      if (order ~ /own/) goal = 0
      ratio = $column["ratio"]
      verdict = goal == 0 ? "" : sprintf("<= %.1f: %s", goal, ratio <= goal ? "met" : "not met")
      printf "| %s | %s | %\047d | %.1f | %.1f | %.2f | %s | %.1f | %.1f |\n", order, cores, jobs,
             $column["real_time"], $column["sort_ms"], ratio, verdict, $column["peak_rss_MiB"], $column["sort_rss_MiB"]
    }
    BEGIN {
      print "| Order | Cores | Jobs | txjobq (ms) | sort (ms) | txjobq / sort | goal | txjobq peak (MiB) | sort peak (MiB) |"
      print "|---|---|---:|---:|---:|---:|---|---:|---:|"
    }'
