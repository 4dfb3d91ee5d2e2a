#!/bin/sh
# The helper's own cost while it waits: CPU share and resident memory of the helper process (not
# its server child or web view processes) over a window of seconds, in three scenes: no editor;
# a stand-in Resolve with the server polled once a second, headless; the same with the panel
# window open on a virtual display. Runs each scene in namespaces of its own.
#   helper-app/bench/resolve_idle_cost.sh build/helper-app/Quillery-Helper/bin/quillery-helper [seconds]
set -eu
helper=$(realpath "$1")
seconds=${2:-60}
repo=$(cd "$(dirname "$0")/../.." && pwd)
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# scene NAME RESOLVE(0|1) DISPLAY(0|1)
scene() {
  home=$(mktemp -d)
  mkdir -p "$home/.local/share/applications" "$home/bin"
  : > "$home/.local/share/applications/DaVinciResolve.desktop"
  echo '{"bridge": {"pid": 812, "port": 640}, "openSeq": 1, "epoch": "bench"}' > "$home/registry.json"
  cp /bin/sleep "$home/bin/resolve"
  inner='ip link set lo up; "$0" & h=$!; sleep 1; if [ "$1" = 1 ]; then "$2" 100000 & fi; echo $h > "$3"; wait $h'
  run="unshare --net --pid --fork --mount-proc sh -c '$inner' '$helper' $2 '$home/bin/resolve' '$home/pid'"
  env="HOME=$home LANG=C.UTF-8 NO_AT_BRIDGE=1 QUILLERY_DEV_REGISTRY=$home/registry.json"
  env="$env DEV_NODE_PATH=/usr/bin/node DEV_AI_SERVER_PATH=$repo/ai-server/server.js"
  if [ "$3" = 1 ]; then
    env $env xvfb-run -a -s "-screen 0 1920x1080x24" sh -c "$run" &
  else
    env -u DISPLAY -u WAYLAND_DISPLAY $env sh -c "$run" &
  fi
  outer=$!
  sleep 5  # boot, server start, first polls, the panel's page load
  # The helper's pid as seen from here: the process whose namespace pid was written down.
  pid=$(for p in $(pgrep -f "$helper"); do
          [ "$(readlink /proc/$p/exe)" = "$helper" ] && echo "$p"; done | head -1)
  start=$(cpu_ticks "$pid"); peak=0; sum=0; n=0
  i=0
  while [ "$i" -lt "$seconds" ]; do
    sleep 1; i=$((i + 1))
    r=$(rss_kib "$pid"); sum=$((sum + r)); n=$((n + 1)); [ "$r" -gt "$peak" ] && peak=$r
  done
  used=$(( $(cpu_ticks "$pid") - start ))
  seen=no
  grep -q "ResolveWatcher: bridge pid 812" "$home/.local/state/Quillery/helper.log" && seen=yes
  panel=no
  grep -q "panel page loaded" "$home/.local/state/Quillery/resolve-panel.log" 2>/dev/null && panel=yes
  awk -v name="$1" -v used="$used" -v t="$ticks" -v s="$seconds" -v mean=$((sum / n)) \
      -v peak="$peak" -v seen="$seen" -v panel="$panel" \
      'BEGIN { printf "%-34s CPU %.3f %% (%.2f s in %d s)  RSS mean %.1f MiB, peak %.1f MiB" \
               "  (registry applied: %s, panel loaded: %s)\n",
               name, 100 * used / t / s, used / t, s, mean / 1024, peak / 1024, seen, panel }'
  kill -TERM "$pid" 2>/dev/null || true
  wait "$outer" 2>/dev/null || true
  rm -rf "$home"
}

scene "no editor (headless)" 0 0
scene "Resolve running, headless" 1 0
scene "Resolve running, panel open (Xvfb)" 1 1
