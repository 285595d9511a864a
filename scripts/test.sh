#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and end to end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
build

passed=0
failed=0
# Runs one stage of the suite; a failed stage fails the run, but the later
# stages still run so that one report shows everything.
stage() {
  local name=$1
  shift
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
# UndefinedBehaviorSanitizer; any report fails.
sanitized_suite() {
  local dir="$VORLASK_BUILD-asan"
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S "$VORLASK_SRC" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLASK_GUI=OFF \
      -DVORLASK_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      >/dev/null
  fi
  cmake --build "$dir" -j2 --target vorlask_unit_tests | { grep -v '^\[' || true; }
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/tests/vorlask_unit_tests" --gtest_brief=1
}

stage "release build: unit and end-to-end tests" main_suite
stage "sanitizers: unit tests under ASan and UBSan" sanitized_suite
stage "Windows build under Wine: unit and end-to-end tests" "$VORLASK_SRC/tests/windows/run.sh"

echo
echo "stages: $passed passed, $failed failed"
((failed == 0))
