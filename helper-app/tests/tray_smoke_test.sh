#!/bin/sh
# The helper with a display and a private session bus: its tray item is on the bus with an icon
# of its bundle and the helper's menu, the menu's "Quit Quillery Helper" ends it with 0, and
# SIGTERM ends a second run with 0 and logs so; neither run leaves anything in the temporary
# folder or prints a GTK or GLib warning.
#   tray_smoke_test.sh HELPER
set -eu
if [ "${TRAY_SMOKE_INSIDE:-}" != 1 ]; then
  for tool in dbus-run-session xvfb-run gdbus; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
  done
  export TRAY_SMOKE_INSIDE=1
  # No accessibility bus on the virtual display; GTK's threads synchronise inside libraries built
  # without ThreadSanitizer.
  export NO_AT_BRIDGE=1
  export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}ignore_noninstrumented_modules=1"
  exec dbus-run-session -- xvfb-run -a sh "$0" "$@"
fi

helper=$1
home=$(mktemp -d)
# The helper's own temporary folder, to see that it leaves nothing behind.
export TMPDIR="$home/tmp"
mkdir "$TMPDIR"
pid=""
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null; rm -rf "$home"' EXIT
item=/org/ayatana/NotificationItem/quillery_helper
fail() {
  echo "tray smoke: $*" >&2
  exit 1
}
bus() { # method args...
  method=$1
  shift
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$method" "$@"
}
property() { # connection property
  gdbus call --session --dest "$1" --object-path "$item" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$2" |
    sed -n "s/^(<'\(.*\)'>,)\$/\1/p; s/^(<objectpath '\(.*\)'>,)\$/\1/p"
}
# The helper's connection that holds the tray item, once it is there.
item_owner() {
  for _ in $(seq 100); do
    for name in $(bus ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
      owner=$(bus GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9][0-9]*' | tail -n 1)
      if [ "$owner" = "$pid" ] && [ -n "$(property "$name" Id 2>/dev/null)" ]; then
        echo "$name"
        return
      fi
    done
    sleep 0.1
  done
  fail "no tray item on the session bus"
}

# Nothing on the helper's standard error at all: a warning of GTK or GLib is a fault to mend.
quiet() { # run
  if grep -E "CRITICAL|WARNING" "$home/stderr-$1"; then
    fail "run $1 printed warnings"
  fi
  [ -z "$(ls -A "$TMPDIR")" ] || fail "run $1 left $(ls -A "$TMPDIR") in the temporary folder"
}

HOME=$home "$helper" 2>"$home/stderr-1" &
pid=$!
owner=$(item_owner)
[ "$(property "$owner" Id)" = quillery-helper ] || fail "the item is not the helper's"
icon=$(property "$owner" IconName)
case $icon in
  quillery-grey | quillery-green | quillery-yellow | quillery-red) ;;
  *) fail "icon '$icon' is none of the status colours" ;;
esac
icons=$(property "$owner" IconThemePath)
[ "$icons" = "$(realpath "$(dirname "$helper")/../Resources/icons")" ] ||
  fail "the icons come from $icons, not the bundle"
file "$icons/$icon.png" | grep -q "PNG image data, 64 x 64" || fail "no icon $icon in $icons"

menu=$(property "$owner" Menu)
layout=$(gdbus call --session --dest "$owner" --object-path "$menu" \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label', 'visible']")
echo "$layout" | grep -qF "'visible': <false>" && fail "a row of the menu is hidden: $layout"
for row in "Restart Server" "View Logs…" "Open Quillery Docs" "Launch at Login" \
  "Quit Quillery Helper"; do
  echo "$layout" | grep -qF "'label': <'$row'>" || fail "the menu has no row '$row': $layout"
done
quit=$(echo "$layout" | grep -o "([0-9]*, {[^}]*'label': <'Quit Quillery Helper'>" |
  sed 's/^(\([0-9]*\),.*/\1/')
gdbus call --session --dest "$owner" --object-path "$menu" \
  --method com.canonical.dbusmenu.Event "$quit" clicked '<"">' 0 >/dev/null
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "Quit from the menu ended the helper with $status"
quiet 1

HOME=$home "$helper" 2>"$home/stderr-2" &
pid=$!
item_owner >/dev/null
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM ended the helper with $status"
log=$(find "$home" -name helper.log)
grep -q "SIGTERM received" "$log" || fail "no SIGTERM line in $log"
quiet 2
echo "tray smoke: the tray item, its icon and menu are there; Quit and SIGTERM end the helper"
