#!/usr/bin/env bash
# Times a whole quick password run in C++ (Google Benchmark) and in plain
# Python, one after the other in one run, and prints the ratio.
# Usage: bench/compare_quick.sh [BUILD_DIR]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
build_dir=${1:-$VORLASK_BUILD}

cpp_us=$("$build_dir/bench/vorlask_bench" --benchmark_filter='BM_QuickPassword$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '/_median/ {print $4}')  # cpu_time
py_us=$(/usr/bin/python3 "$VORLASK_SRC/bench/quick_password.py")

awk -v cpp="$cpp_us" -v py="$py_us" 'BEGIN {
  printf "quick password run, CPU time: C++ %.1f us, Python %.1f us: C++ is %.0fx faster (goal: 50x)\n",
    cpp, py, py / cpp }'
