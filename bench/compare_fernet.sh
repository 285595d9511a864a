#!/usr/bin/env bash
# Times our Fernet encryption and decryption against Python's cryptography
# Fernet on the same texts in one run, and prints the throughput ratios and
# our cost beside the bare OpenSSL primitives. Both sides report the best CPU
# time per call over five rounds.
#
# Usage: bench/compare_fernet.sh [TEXT ...]   (default: one 32-byte text)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build >/dev/null
bench="$VORLASK_BUILD/bench/vorlask_bench"
if (($# == 0)); then
  set -- "a text of exactly thirty-two B.."
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
i=0
for text in "$@"; do
  VORLASK_BENCH_TEXT="$text" "$bench" --benchmark_filter='BM_Crypt' --benchmark_repetitions=5 \
    --benchmark_format=json >"$results/$i.json"
  printf '%s' "$text" >"$results/$i.txt"
  i=$((i + 1))
done

/usr/bin/python3 - "$results" "$i" <<'PY'
import json
import sys
import time
import timeit

from cryptography.fernet import Fernet

folder, count = sys.argv[1], int(sys.argv[2])
fernet = Fernet(Fernet.generate_key())


def ours(path):
    """Best CPU time per call in ns over the repetitions, by benchmark name."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    best = {}
    for run in runs:
        if run.get("run_type") == "iteration":
            name = run["run_name"]
            best[name] = min(best.get(name, float("inf")), run["cpu_time"])
    return best


def python_ns(call):
    timer = timeit.Timer(call, timer=time.process_time)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number * 1e9


print(f"{'text':>6} {'op':>8} {'ours ns':>9} {'python ns':>10} {'speed-up':>9} {'/ bare':>7}")
for i in range(count):
    with open(f"{folder}/{i}.txt", "rb") as f:
        text = f.read()
    token = fernet.encrypt(text)
    times = ours(f"{folder}/{i}.json")
    bare = times["BM_CryptBarePrimitives"]
    for op, name, call in (
        ("encrypt", "BM_CryptEncrypt", lambda: fernet.encrypt(text)),
        ("decrypt", "BM_CryptDecrypt", lambda: fernet.decrypt(token)),
    ):
        py = python_ns(call)
        mine = times[name]
        print(f"{len(text):>5}B {op:>8} {mine:>9.0f} {py:>10.0f} {py / mine:>8.1f}x {mine / bare:>6.1f}x")
    iv = times["BM_CryptIvDraw"]
    print(
        f"{'':>6} bare OpenSSL primitives (AES-128-CBC + HMAC-SHA256) {bare:.0f} ns;"
        f" IV draw (buffered secure bytes) {iv:.0f} ns;"
        f" encrypt without the IV draw {(times['BM_CryptEncrypt'] - iv) / bare:.1f}x bare"
    )
PY
