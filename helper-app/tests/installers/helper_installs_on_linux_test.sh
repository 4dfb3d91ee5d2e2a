#!/bin/sh
# The helper started on Linux installs the connector script into the user's Fusion Utility folder
# and says in one line each why the other two installers do nothing here. DaVinci Resolve is a
# stand-in executable at its usual place, in private mount, process and network namespaces (so
# stand-in editors of other tests are not seen and no server of this helper meets theirs).
set -eu
helper=$1
unshare --mount --pid --fork --mount-proc --net true 2>/dev/null || {
  echo "skipped: namespaces are not allowed here"
  exit 77
}
payload=$(dirname "$helper")/../Resources/resolve-connector/Quillery.py
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
log=$home/.local/state/Quillery/helper.log
script=$home/.local/share/DaVinciResolve/Fusion/Scripts/Utility/Quillery.py
version=$(sed -n "s/^CONNECTOR_VERSION = '\(.*\)'$/\1/p" "$payload")

# Starts the helper without a display, waits for the connector installer's line, then ends it.
start_helper() {
  HOME=$home unshare --mount --pid --fork --mount-proc --net sh -c '
    mount -t tmpfs tmpfs /opt && mkdir -p /opt/resolve/bin && cp /bin/true /opt/resolve/bin/resolve
    env -u DISPLAY -u WAYLAND_DISPLAY "$0" & pid=$!
    for i in $(seq 100); do
      [ "$(grep -c "ResolveScriptInstaller: " "$1" 2>/dev/null)" -ge "$2" ] && break
      sleep 0.1
    done
    sleep 0.3
    kill -TERM $pid; wait $pid' "$helper" "$log" "$1"
}

mkdir -p "$home/.config/Quillery"
echo '{"QuilleryResolvePlugin": true}' >"$home/.config/Quillery/quillery-helper.json"
start_helper 1
cmp "$script" "$payload"
grep -qF "ResolveScriptInstaller: installed v$version into $script (restart DaVinci Resolve once" "$log"
grep -qF "PluginInstaller: no Creative Cloud or Premiere on Linux — skip" "$log"
grep -qF "ResolvePluginInstaller: DaVinci Resolve does not support Workflow Integration plug-ins on Linux — skip" "$log"

rm "$home/.config/Quillery/quillery-helper.json"
start_helper 2
grep -qF "ResolveScriptInstaller: connector current (v$version) — skip" "$log"
grep -qF "ResolvePluginInstaller: off (QuilleryResolvePlugin not set) — skip" "$log"
[ "$(grep -c "Installer: " "$log")" -eq 6 ]

# A bundle built without payloads: the development-build lines, nothing installed.
mkdir -p "$home/bundle/bin"
cp "$helper" "$home/bundle/bin/quillery-helper"
helper=$home/bundle/bin/quillery-helper
rm "$script"
start_helper 3
grep -qF "PluginInstaller: no bundled Quillery.ccx — skip (dev build?)" "$log"
grep -qF "ResolveScriptInstaller: no bundled Quillery.py — skip (dev build?)" "$log"
[ ! -e "$script" ]
