#!/usr/bin/env bash
# Times the vault's heavy operations plainly and with freed memory wiped as
# vorlask and vorlask-cli start it (wipe_freed_memory: no per-thread caches
# in glibc, every freed block filled), in one run, and prints what wiping
# costs. Both sides report the best CPU time over three rounds of five
# repetitions, taken in turn, as this shared machine's load comes and goes.
#
# Usage: bench/compare_wiping.sh [BENCHMARK_FILTER]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build >/dev/null
bench="$VORLASK_BUILD/bench/vorlask_bench"
filter=${1:-'BM_VaultUnlock|BM_VaultSeal|BM_VaultChange|BM_VaultMerge|BM_VaultImport'}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for round in 1 2 3; do
  "$bench" --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_format=json \
    >"$results/plain-$round.json"
  VORLASK_BENCH_WIPED=1 "$bench" --benchmark_filter="$filter" --benchmark_repetitions=5 \
    --benchmark_format=json >"$results/wiped-$round.json"
done

/usr/bin/python3 - "$results" <<'PY'
import glob
import json
import sys


def best(side):
    """Best CPU time in ms by benchmark name, over every round of `side`."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for path in glob.glob(f"{sys.argv[1]}/{side}-*.json"):
        with open(path) as f:
            for run in json.load(f)["benchmarks"]:
                if run.get("run_type") == "iteration":
                    ms = run["cpu_time"] * scale[run["time_unit"]]
                    times[run["run_name"]] = min(ms, times.get(run["run_name"], ms))
    return times


plain = best("plain")
wiped = best("wiped")
print(f"{'benchmark':40} {'plain ms':>10} {'wiped ms':>10} {'cost':>7}")
for name, ms in plain.items():
    print(f"{name:40} {ms:10.2f} {wiped[name]:10.2f} {wiped[name] / ms - 1:+7.1%}")
PY
