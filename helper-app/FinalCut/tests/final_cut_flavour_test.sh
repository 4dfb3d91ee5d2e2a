#!/bin/sh
# The helper of the Final Cut flavour bundle knows it carries the extension and watches Final
# Cut Pro: a stand-in (a copy of sleep under the trial's name, which other tests do not use)
# starting and ending is seen. Other editors' stand-ins may come and go meanwhile.
set -eu
helper=$1
work=$(mktemp -d)
trap 'kill $editor $pid 2>/dev/null || true; rm -rf "$work"' EXIT
editor="" pid=""
log=$work/.local/state/Quillery/helper.log
cp /bin/sleep "$work/Final Cut Pro Trial"

wait_for() {  # a line in the helper log, for at most 10 s
  for _ in $(seq 100); do
    grep -qF "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "not in the helper log: $1" >&2
  cat "$log" >&2 || true
  return 1
}

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" "$helper" &
pid=$!
wait_for "First launch"  # the watchers are up before this line
"$work/Final Cut Pro Trial" 30 &
editor=$!
wait_for "FinalCutWatcher: isFinalCutRunning = true"
kill $editor
wait $editor 2>/dev/null || true
wait_for "FinalCutWatcher: isFinalCutRunning = false"
kill -TERM $pid
wait $pid
