#!/usr/bin/env bash
# vorlask-cli's quick verb and its common options, as a script would use them:
# results alone on standard output, the trace only on request and only on
# standard error, and the documented exit statuses.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "cli_quick: $*" >&2
  exit 1
}
# Characters the quick password can hold: the table from position 10 on.
table='dwy9bte6j6n3gczytascivxmwnry;hJA4$,/NWFMG5{*>K)<:#[P} 2R7IDTC0HV+XO%Z!@Y^B&(_-=S7Q]1L.?7E'

"$cli" quick --count 5 >"$work/out" 2>"$work/err" || fail "quick --count 5 failed"
[[ $(wc -l <"$work/out") -eq 5 ]] || fail "quick --count 5 printed $(wc -l <"$work/out") lines"
while IFS= read -r password; do
  ((${#password} <= 20)) || fail "a password of ${#password} characters"
  for ((i = 0; i < ${#password}; i++)); do
    [[ $table == *"${password:i:1}"* ]] || fail "'${password:i:1}' is not in the table"
  done
done <"$work/out"
[[ $(sort -u "$work/out" | wc -l) -ge 4 ]] || fail "five passwords but hardly any different"
# Standard error holds nothing but the rare notes of a rerun.
if grep -v '^vorlask-cli: a run failed, running again' "$work/err"; then
  fail "unexpected output on standard error"
fi

"$cli" quick >"$work/out" 2>/dev/null
[[ $(wc -l <"$work/out") -eq 1 ]] || fail "quick printed other than one line"

"$cli" --trace quick >"$work/out" 2>"$work/err"
[[ $(wc -l <"$work/out") -eq 1 ]] || fail "--trace changed standard output"
grep -q '^Payload size: ' "$work/err" || fail "--trace wrote no trace to standard error"
grep -q 'Final number of matches: ' "$work/err" || fail "the trace lacks the match count"
"$cli" quick --trace >"$work/out" 2>"$work/err"
grep -q '^Payload size: ' "$work/err" || fail "--trace after the verb wrote no trace"

[[ $("$cli" --version) == "vorlask-cli 0.7.0" ]] || fail "--version"
"$cli" --help | grep -q quick || fail "--help does not list quick"

# A count is a decimal number from 1 to 1000000, and the message says so.
for count in 0 x 0x10 +5 " 5" 1e3 1000001 99999999999999999999; do
  status=0
  "$cli" quick --count "$count" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 2 && ! -s $work/out ]] || fail "--count '$count' exited $status"
  grep -q "whole number from 1 to 1000000" "$work/err" || fail "--count '$count': $(cat "$work/err")"
done
"$cli" quick --count 2 >"$work/out" 2>/dev/null
[[ $(wc -l <"$work/out") -eq 2 ]] || fail "--count 2 printed other than two lines"

# A word that is no verb is named.
for line in "no-such-verb" "--trace no-such-verb" "settings no-such-verb" "key no-such-verb"; do
  status=0
  # shellcheck disable=SC2086
  "$cli" $line >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 2 && ! -s $work/out ]] || fail "'$line' exited $status"
  grep -q "unknown verb 'no-such-verb'" "$work/err" || fail "'$line': $(cat "$work/err")"
done

for usage in "quick --count 0" "quick --count x" "quick extra" "no-such-verb" ""; do
  status=0
  # shellcheck disable=SC2086
  "$cli" $usage >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 2 ]] || fail "'$usage' exited $status, not 2"
  [[ ! -s $work/out ]] || fail "'$usage' wrote to standard output"
done
echo "cli_quick: all checks passed"
