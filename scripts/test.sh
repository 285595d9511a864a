#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and end to end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
build
cd "$VORLASK_BUILD"
ctest --output-on-failure -j2

# Fuzz smoke run: each libFuzzer target of fuzz/, built with clang in a tree of
# its own, runs a fixed number of inputs grown from its seed corpus; new
# inputs go to a scratch folder, not into the checkout.
fuzz_build="$VORLASK_BUILD-fuzz"
if [[ ! -f "$fuzz_build/build.ninja" ]]; then
  cmake -S "$VORLASK_SRC/fuzz" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$fuzz_build" -j2 | { grep -v '^\[' || true; }
for corpus in "$VORLASK_SRC"/fuzz/corpus/*/; do
  target=fuzz_$(basename "$corpus")
  scratch=$(mktemp -d)
  if ! "$fuzz_build/$target" -runs=20000 -artifact_prefix="$fuzz_build/" "$scratch" "$corpus" \
    2>"$fuzz_build/$target.log"; then
    tail -n 40 "$fuzz_build/$target.log"
    echo "$target failed; its log: $fuzz_build/$target.log" >&2
    exit 1
  fi
  rm -rf "$scratch"
  echo "$target: 20000 runs, no failure"
done
