#!/bin/sh
# The helper starts with a display (its tray icon and GTK menu), runs, and ends on SIGTERM with 0.
set -eu
helper=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home xvfb-run -a sh -c '"$0" & pid=$!; sleep 2; kill -TERM $pid; wait $pid' "$helper"
grep -q "SIGTERM received" "$home/.local/state/Quillery/helper.log"
