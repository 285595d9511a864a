#!/usr/bin/env bash
# End-to-end checks of vorlask-cli.exe under Wine: quick passwords, and the
# settings verbs on the real registry, looked at with Wine's own reg.exe (the
# 64-bit one, which sees the 32-bit view under SOFTWARE\Wow6432Node).
# Needs a Wine prefix that has never held the settings key.
# Usage: [WINE=command] cli_e2e.sh VORLASK-CLI.EXE
set -uo pipefail

cli=$1
wine=${WINE:-wine}
settings32='HKLM\SOFTWARE\Wow6432Node\KALLENDRY\SETTINGS'
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs a Windows program; sets status, out and err, without the carriage
# returns of Windows line ends.
run() {
  (cd "$tmp" && "$wine" "$@" >"$tmp/out" 2>"$tmp/err")
  status=$?
  out=$(tr -d '\r' <"$tmp/out")
  err=$(tr -d '\r' <"$tmp/err")
}

# expect STATUS OUT ARGS...: vorlask-cli.exe ARGS exits with STATUS and prints OUT.
expect() {
  local want_status=$1 want_out=$2
  shift 2
  run "$cli" "$@"
  if [[ $status != "$want_status" || $out != "$want_out" ]]; then
    fail "vorlask-cli $*: exit $status (want $want_status), output '$out' (want '$want_out')," \
      "errors: $err"
  fi
}

# Fails unless reg.exe finds the key $1; absent: unless it finds none.
reg_key() {
  run reg query "$1"
  if [[ $2 == present && $status != 0 ]]; then
    fail "reg query $1: missing ($err)"
  elif [[ $2 == absent && $status == 0 ]]; then
    fail "reg query $1: there, want it missing: $out"
  fi
}

# reg_value NAME TEXT: the settings key holds NAME as REG_SZ TEXT, in UTF-16
# as reg.exe exports it.
reg_value() {
  run reg export "$settings32" settings.reg /y
  local line
  line=$(iconv -f UTF-16 -t UTF-8 "$tmp/settings.reg" 2>/dev/null | tr -d '\r' |
    grep -F "\"$1\"=")
  if [[ $line != "\"$1\"=\"$2\"" ]]; then
    fail "reg export $settings32: '$line', want \"$1\"=\"$2\""
  fi
}

# A 32-bit Windows program, not a 64-bit one.
kind=$(file -b "$cli")
[[ $kind == "PE32 executable"* ]] || fail "$cli: $kind, want PE32"

# quick: passwords of up to 20 characters, one a line, each drawn afresh.
run "$cli" quick --count 5
mapfile -t passwords <<<"$out"
if [[ $status != 0 || ${#passwords[@]} != 5 ]]; then
  fail "quick --count 5: exit $status, ${#passwords[@]} lines: $out $err"
fi
for password in "${passwords[@]}"; do
  ((${#password} >= 1 && ${#password} <= 20)) || fail "quick: '$password' is not 1 to 20 long"
done
(($(printf '%s\n' "${passwords[@]}" | sort -u | wc -l) > 1)) || fail "quick: five equal passwords"

# Before the settings key exists: storing fails and creates nothing.
reg_key "$settings32" absent
expect 1 "" settings store Editor Theme dark
[[ $err == "vorlask-cli: "* ]] || fail "store without the key: stderr '$err'"
reg_key 'HKLM\SOFTWARE\Wow6432Node\KALLENDRY' absent
reg_key 'HKLM\SOFTWARE\KALLENDRY' absent
expect 1 "" settings get Editor Theme

# create-key makes the key in the 32-bit view only.
expect 0 "" settings create-key
reg_key "$settings32" present
reg_key 'HKLM\SOFTWARE\KALLENDRY' absent

# Store and get; storing again replaces; the value is a REG_SZ where reg.exe
# looks.
expect 0 "" settings store Editor Theme dark
expect 0 "dark" settings get Editor Theme
reg_value "Editor:Theme" "dark"
expect 0 "" settings store Editor Theme light
expect 0 "light" settings get Editor Theme
reg_value "Editor:Theme" "light"
run reg query "$settings32" /v Editor:Theme
grep -Eq '^ +Editor:Theme +REG_SZ +light$' <<<"$out" || fail "reg query /v Editor:Theme: $out"

# Text beyond ASCII, on the command line and in the registry; a colon in
# the title or the feature names the same setting.
expect 0 "" settings store a:b c "Grüße, 世界"
expect 0 "Grüße, 世界" settings get a b:c
reg_value "a:b:c" "Grüße, 世界"

# A missing value fails; creating the key again keeps what it holds.
expect 1 "" settings get Editor Font
expect 0 "" settings create-key
expect 0 "light" settings get Editor Theme

# The trace goes to standard error, and only with --trace.
expect 0 "light" --trace settings get Editor Theme
[[ $err == *"Initializing registry query via regset module.."* ]] ||
  fail "--trace settings get: stderr '$err'"

# Usage errors; --hive is not offered on Windows.
expect 2 "" settings store Editor Theme
expect 2 "" settings get --hive hive.sqlite Editor Theme

if ((failures)); then
  echo "vorlask-cli.exe: $failures checks failed" >&2
  exit 1
fi
echo "vorlask-cli.exe: all checks passed"
