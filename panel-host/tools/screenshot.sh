#!/bin/sh
# Takes a picture of a panel page in its window on a virtual display:
#   panel-host/tools/screenshot.sh build/panel-host/panel-preview shot.png [--host fcp]
set -eu
preview=$1
out=$2
shift 2
OUT=$out xvfb-run -a -s "-screen 0 700x960x24" sh -c '
  "$0" --quit-after 6 "$@" & pid=$!
  sleep 4
  import -window root "$OUT"
  wait $pid' "$preview" "$@"
