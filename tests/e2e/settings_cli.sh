#!/usr/bin/env bash
# End-to-end checks of the settings store on a stand-in hive of their own.
#   settings_cli.sh commands|access|concurrent|crash VORLASK_CLI STORE_MANY
# commands:   the settings verb's store, get and create-key, and their failures
# access:     a user who may not write the hive reads it but stores nothing
# concurrent: two processes storing 500 settings each at once lose none
# crash:      a process killed while storing loses nothing it had stored
set -euo pipefail

flow=$1
cli=$2
store_many=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
hive=$work/machine/hive.sqlite

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the command line; leaves its status, standard output and standard
# error in $status, $out and $err.
run() {
  status=0
  "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

settings() { run "$cli" settings "$@" --hive "$hive"; }

as_nobody() { run setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

expect_success() {
  [[ $status -eq 0 ]] || fail "$1: status $status, stderr: $err"
}

# A failure: status 1, nothing on standard output, and one line on standard
# error from vorlask-cli that contains $2 and every further argument, and
# names no function inside the program.
expect_failure() {
  local what=$1
  shift
  [[ $status -eq 1 ]] || fail "$what: status $status, expected 1"
  [[ -z $out ]] || fail "$what: printed '$out'"
  [[ $(printf '%s\n' "$err" | wc -l) -eq 1 && $err == "vorlask-cli: "* && $err != *::* ]] ||
    fail "$what: stderr '$err', expected one line from vorlask-cli"
  local part
  for part in "$@"; do
    [[ $err == *"$part"* ]] || fail "$what: stderr '$err', expected '$part' in it"
  done
}

# A usage error: status 2, nothing on standard output, $2 on standard error.
expect_usage_error() {
  [[ $status -eq 2 ]] || fail "$1: status $status, expected 2"
  [[ -z $out ]] || fail "$1: printed '$out'"
  [[ $err == *"$2"* ]] || fail "$1: stderr '$err', expected '$2'"
}

# Leaves a hot journal beside the hive, as a writer killed in the middle of a
# transaction does once its changes have reached the file.
interrupt_a_write() {
  /usr/bin/python3 - "$hive" <<'PY'
import os
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA cache_size = 1")  # changed pages go to the file at once
db.execute("BEGIN IMMEDIATE")
db.execute("CREATE TABLE unfinished (x)")
db.executemany("INSERT INTO unfinished VALUES (?)", [("x" * 1000,)] * 200)
os._exit(0)
PY
  [[ -s $hive-journal ]] || fail "no journal was left behind"
}

expect_setting() {
  settings get "$1" "$2"
  expect_success "get $1 $2"
  [[ $out == "$3" ]] || fail "get $1 $2: '$out', expected '$3'"
}

commands() {
  settings get Editor Theme
  expect_failure "get before the key exists" "not found"
  settings store Editor Theme dark
  expect_failure "store before the key exists" "not stored" "no such key" "not found"
  [[ ! -e $hive && ! -e ${hive%/*} ]] || fail "a store before the key exists made files"

  settings create-key
  expect_success "create-key"
  [[ -z $out && -z $err ]] || fail "create-key printed '$out' '$err'"
  [[ $(stat -c %a "$hive") == 644 && $(stat -c %a "${hive%/*}") == 755 ]] ||
    fail "modes $(stat -c %a "${hive%/*}") $(stat -c %a "$hive"), expected 755 644"
  settings get Editor Theme
  expect_failure "get before the value exists" "not found"

  settings store Editor Theme dark
  expect_success "store"
  [[ -z $out && -z $err ]] || fail "store printed '$out' '$err'"
  expect_setting Editor Theme dark
  settings store Editor Theme light
  expect_success "second store"
  expect_setting Editor Theme light
  settings create-key
  expect_success "create-key on the existing key"
  expect_setting Editor Theme light

  settings store a:b c first
  expect_setting a b:c first
  settings store a b:c second
  expect_setting a:b c second
  settings store 'Two words' Text ' Grüße, 世界 \ "quoted" '
  expect_setting 'two words' text ' Grüße, 世界 \ "quoted" '

  settings store Editor Font Courier --trace
  expect_success "store --trace"
  [[ -z $out && $err == *"Adding settings for the Font feature of Editor"*"Registry modified.."* ]] ||
    fail "store --trace: stdout '$out', stderr '$err'"
  settings get Editor Font --trace
  [[ $out == Courier && $err == *"Initializing registry query"*"Type: 1"* ]] ||
    fail "get --trace: stdout '$out', stderr '$err'"

  settings store Editor Theme
  [[ $status -eq 2 ]] || fail "store without data: status $status, expected 2"
  expect_setting Editor Theme light

  # Data from a file, or from standard input, byte for byte.
  head -c 300000 /dev/zero | tr '\0' 'x' >"$work/large"
  printf '\n  two lines \n' >>"$work/large"
  settings store Big Data --data-file "$work/large"
  expect_success "store --data-file"
  settings get Big Data
  cmp -s "$work/out" <(cat "$work/large" && echo) || fail "get after store --data-file differs"
  run "$cli" settings store Piped Data --data-file - --hive "$hive" <<<"from standard input"
  expect_success "store --data-file -"
  expect_setting Piped Data "from standard input"
  settings store Big Data inline --data-file "$work/large"
  expect_usage_error "store with data and --data-file" "excludes"
  settings store Big Data --data-file "$work/missing"
  expect_failure "store --data-file of a missing file" "$work/missing"

  # An empty hive name is a usage error, not the machine-wide hive.
  for step in "get Editor Theme" "store Editor Theme dark" "create-key"; do
    # shellcheck disable=SC2086
    run "$cli" settings $step --hive ""
    expect_usage_error "$step --hive ''" "--hive: the file name is empty"
  done
  settings store Big Data --data-file ""
  expect_usage_error "store --data-file ''" "--data-file: the file name is empty"

  # A damaged hive is named as such.
  printf 'not a database, not at all' >"$work/damaged.sqlite"
  run "$cli" settings store Editor Theme dark --hive "$work/damaged.sqlite"
  expect_failure "store into a damaged hive" "not stored" "not a database"
}

access() {
  as_nobody test -x "$cli"
  [[ $status -eq 0 ]] || fail "nobody may not run $cli: build where others may read"
  settings create-key
  settings store Editor Theme dark
  expect_success "store as root"
  cp "$hive" "$work/before"

  as_nobody "$cli" settings get Editor Theme --hive "$hive"
  expect_success "get as nobody"
  [[ $out == dark ]] || fail "get as nobody: '$out'"
  as_nobody "$cli" settings store Editor Theme light --hive "$hive"
  expect_failure "store as nobody" "not stored" "may not write" "access denied"
  as_nobody "$cli" settings store Editor Theme light --hive "$hive" --trace
  [[ $err == *"Error..."* && $err != *"Registry modified"* ]] ||
    fail "store as nobody traced '$err'"
  as_nobody "$cli" settings create-key --hive "$hive"
  expect_failure "create-key as nobody" "access denied"
  cmp -s "$hive" "$work/before" || fail "nobody changed the hive"
  expect_setting Editor Theme dark

  as_nobody "$cli" settings get Editor Theme --hive "$work/other/hive.sqlite"
  expect_failure "get as nobody from a missing hive" "not found"
  as_nobody "$cli" settings create-key --hive "$work/other/hive.sqlite"
  expect_failure "create-key as nobody in a folder of root's" "access denied"
  [[ ! -e $work/other ]] || fail "nobody made a folder"
}

concurrent() {
  settings create-key
  "$store_many" store "$hive" first 500 >/dev/null &
  local first=$!
  "$store_many" store "$hive" second 500 >/dev/null &
  local second=$!
  wait "$first" || fail "the first process failed to store"
  wait "$second" || fail "the second process failed to store"
  "$store_many" check "$hive" first 500 || fail "settings of the first process were lost"
  "$store_many" check "$hive" second 500 || fail "settings of the second process were lost"
}

crash() {
  settings create-key
  "$store_many" store "$hive" doomed 1000000 >"$work/stored" &
  local pid=$!
  # Kill it once it has stored a few, most likely in the middle of a store.
  local lines=0
  for _ in $(seq 1200); do
    lines=$(wc -l <"$work/stored")
    ((lines >= 50)) && break
    sleep 0.05
  done
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  lines=$(wc -l <"$work/stored")
  ((lines >= 50)) || fail "only $lines settings stored in a minute"
  "$store_many" check "$hive" doomed "$lines" || fail "settings stored before the kill were lost"
  settings store after crash survived
  expect_success "store after the kill"
  expect_setting after crash survived

  # An unfinished write: a user who may not write the hive is told who must
  # finish it; once root has, everyone reads again.
  interrupt_a_write
  as_nobody "$cli" settings get after crash --hive "$hive"
  expect_failure "get as nobody with a write unfinished" "unfinished write" "(root)"
  settings get after crash
  expect_success "get as root finishes the write"
  as_nobody "$cli" settings get after crash --hive "$hive"
  expect_success "get as nobody once the write is finished"
  [[ $out == survived ]] || fail "get as nobody after the write was finished: '$out'"
}

case $flow in
  commands | access | concurrent | crash) "$flow" ;;
  *)
    echo "usage: $0 commands|access|concurrent|crash VORLASK_CLI STORE_MANY" >&2
    exit 2
    ;;
esac

((failures == 0)) || exit 1
echo "settings $flow: all passed"
