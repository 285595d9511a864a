#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and end to end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
build

passed=0
failed=0
# With arguments, only the stages named there run (main, sanitizers, fuzz,
# tidy, package, windows); without, every stage.
selected=("$@")
# Runs one stage of the suite; a failed stage fails the run, but the later
# stages still run so that one report shows everything.
stage() {
  local key=$1 name=$2
  shift 2
  if ((${#selected[@]})) && [[ " ${selected[*]} " != *" $key "* ]]; then
    return 0
  fi
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "=== $name FAILED"
    failed=$((failed + 1))
  fi
}

# The unit tests and the end-to-end tests of the release build.
main_suite() {
  (cd "$VORLASK_BUILD" && ctest --output-on-failure -j2)
}

# The library and its unit tests again, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the vault window (our code sanitized, Qt as
# the system ships it) through its end-to-end test; then the random source's
# tests under ThreadSanitizer. Any report fails.
sanitized_suite() {
  local dir="$VORLASK_BUILD-sanitized"
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$VORLASK_SRC" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLASK_GUI=ON \
      -DVORLASK_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      >/dev/null
  fi
  quiet_build "$dir" -j2 --target vorlask_unit_tests vorlask-short-timeouts vorlask-cli
  local reports="$dir/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Leaks inside Qt and the libraries under it are listed, with their reasons,
  # in the suppressions file; none of ours is.
  local asan="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
  local ubsan="print_stacktrace=1:log_path=$reports/ubsan"
  local lsan="suppressions=$VORLASK_SRC/tests/lsan-suppressions.txt:print_suppressions=0"
  ASAN_OPTIONS=$asan UBSAN_OPTIONS=$ubsan LSAN_OPTIONS=$lsan \
    "$dir/tests/vorlask_unit_tests" --gtest_brief=1 || { cat "$reports"/* 2>/dev/null; return 1; }
  ASAN_OPTIONS=$asan UBSAN_OPTIONS=$ubsan LSAN_OPTIONS=$lsan \
    /usr/bin/python3 "$VORLASK_SRC/tests/e2e/vault_window_test.py" \
    "$dir/src/app/vorlask-short-timeouts" "$dir/src/cli/vorlask-cli" "$VORLASK_SRC/assets/keys.ico" ||
    { cat "$reports"/* 2>/dev/null; return 1; }
  if compgen -G "$reports/*" >/dev/null; then
    cat "$reports"/*
    return 1
  fi
  # The random source, which the window's threads share, under
  # ThreadSanitizer: its few sources and its tests alone, built with clang.
  clang++ -std=c++20 -fsanitize=thread -g -O1 -I"$VORLASK_SRC/src" -I"$VORLASK_SRC/tests" \
    "$VORLASK_SRC"/src/common/{rng,error,trace}.cpp "$VORLASK_SRC"/tests/unit/{rng_test,main}.cpp \
    -lgtest -lpthread -o "$dir/rng_thread_sanitized"
  TSAN_OPTIONS=halt_on_error=1 "$dir/rng_thread_sanitized" --gtest_brief=1
}

# Fuzz smoke run: each libFuzzer target of fuzz/, built with clang in a tree of
# its own, runs a fixed number of inputs grown from its seed corpus; new
# inputs go to a scratch folder, not into the checkout.
fuzz_smoke() {
  local fuzz_build="$VORLASK_BUILD-fuzz"
  if [[ ! -f "$fuzz_build/build.ninja" ]]; then
    cmake -S "$VORLASK_SRC/fuzz" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  quiet_build "$fuzz_build" -j2
  for corpus in "$VORLASK_SRC"/fuzz/corpus/*/; do
    local target scratch
    target=fuzz_$(basename "$corpus")
    scratch=$(mktemp -d)
    if ! "$fuzz_build/$target" -runs=20000 -artifact_prefix="$fuzz_build/" "$scratch" "$corpus" \
      2>"$fuzz_build/$target.log"; then
      tail -n 40 "$fuzz_build/$target.log"
      echo "$target failed; its log: $fuzz_build/$target.log" >&2
      return 1
    fi
    rm -rf "$scratch"
    echo "$target: 20000 runs, no failure"
  done
}

# clang-tidy's chosen checks (.clang-tidy) over the program's sources.
tidy() {
  local report
  report=$(run-clang-tidy -p "$VORLASK_BUILD" -quiet -j2 "$VORLASK_SRC/src/" 2>&1) || {
    echo "$report" | grep -E -A3 'warning:|error:' | head -n 60
    return 1
  }
}

# The Debian package: built, validated, installed, used, removed and purged.
# It changes the machine's installation and its settings hive, so it runs
# only where neither the package nor the machine-wide hive is present.
package_suite() {
  if dpkg-query -W -f='${Status}' vorlask 2>/dev/null | grep -q 'ok installed' ||
    [[ -e /var/lib/vorlask ]]; then
    echo "skipped: vorlask is installed here, or /var/lib/vorlask exists"
    return 0
  fi
  local deb
  rm -f "$VORLASK_BUILD"/vorlask_*.deb
  (cd "$VORLASK_BUILD" && cpack -G DEB >/dev/null)
  deb=$(echo "$VORLASK_BUILD"/vorlask_*.deb)
  desktop-file-validate "$VORLASK_SRC/packaging/example.vorlask.Vorlask.desktop"
  appstreamcli validate --no-net --pedantic \
    "$VORLASK_SRC/packaging/example.vorlask.Vorlask.metainfo.xml" >/dev/null
  apt-get install -y -qq "$deb" >/dev/null
  "$VORLASK_SRC/tests/e2e/installed_package.sh" installed
  /usr/bin/python3 "$VORLASK_SRC/tests/e2e/window_test.py" /usr/bin/vorlask \
    "$VORLASK_SRC/assets/keys.ico"
  dpkg -r vorlask >/dev/null
  "$VORLASK_SRC/tests/e2e/installed_package.sh" removed
  dpkg -P vorlask >/dev/null
  "$VORLASK_SRC/tests/e2e/installed_package.sh" purged
}

stage main "release build: unit and end-to-end tests" main_suite
stage sanitizers "sanitizers: unit tests and the vault window under ASan and UBSan" sanitized_suite
stage fuzz "fuzz targets: smoke runs" fuzz_smoke
stage tidy "clang-tidy" tidy
stage package "Debian package: install, use, remove, purge" package_suite
stage windows "Windows build under Wine: unit and end-to-end tests" "$VORLASK_SRC/tests/windows/run.sh"

echo
echo "stages: $passed passed, $failed failed"
((failed == 0))
