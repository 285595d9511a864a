#!/usr/bin/env bash
# Start-up of the window against an empty Qt window of the same size, side by
# side on one private X server: time from exec to the window being mapped, and
# peak resident memory.
# Usage: bench/window_startup.sh [RUNS]   (RUNS of each, default 10)
# Goals: vorlask within 1.3 times the empty window's start time, and at most
# 50 MB peak resident memory.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

runs=${1:-10}
build
vorlask=$VORLASK_BUILD/src/app/vorlask
bare=$VORLASK_BUILD/bench/bare_window
timer=$VORLASK_SRC/bench/time_to_map.py

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# No window manager: the map then comes straight from the program. Xvfb picks
# a free display and writes its number into a pipe (opened both ways here).
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 -u "$display_fd" display_number
exec {display_fd}>&-
export DISPLAY=:$display_number
# Like a desktop without a screen reader: no D-Bus, no accessibility.
unset DBUS_SESSION_BUS_ADDRESS QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
cp "$VORLASK_SRC/assets/keys.ico" "$work/"
cd "$work" || exit 1

# One unmeasured start of each fills the disk and font caches.
"$timer" 530x312 "$vorlask" >/dev/null
"$timer" 530x312 "$bare" >/dev/null
for ((i = 0; i < runs; i++)); do
  echo "vorlask $("$timer" 530x312 "$vorlask")"
  echo "bare $("$timer" 530x312 "$bare")"
done >"$work/runs"

# Each line of runs: program, ms to mapped, peak RSS kB, CPU ms. The median
# stands firmer than the mean against other work on the machine.
sort -k1,1 -k2,2n "$work/runs" | awk -v runs="$runs" '
  function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  {
    n[$1]++; ms[$1, n[$1]] = $2; sum[$1] += $2; cpu[$1] += $4
    if ($3 > rss[$1]) rss[$1] = $3
  }
  END {
    printf "%d runs each      start to mapped (ms)   peak RSS (MB)   CPU time (ms)\n", runs
    printf "                      mean    median        largest            mean\n"
    for (p = 1; p <= 2; p++) {
      name = p == 1 ? "vorlask" : "bare"
      for (i = 1; i <= n[name]; i++) sorted[i] = ms[name, i]
      mean[name] = sum[name] / n[name]; med[name] = median(sorted, n[name])
      printf "%-14s %11.1f %9.1f %14.1f %15.0f\n", name, mean[name], med[name],
        rss[name] / 1024, cpu[name] / n[name]
    }
    printf "start time vorlask/bare: mean %.2f, median %.2f (goal: at most 1.30)\n",
      mean["vorlask"] / mean["bare"], med["vorlask"] / med["bare"]
    printf "CPU time vorlask/bare: %.2f\n", cpu["vorlask"] / cpu["bare"]
    printf "vorlask peak RSS: %.1f MB (goal: at most 50)\n", rss["vorlask"] / 1024
  }'
