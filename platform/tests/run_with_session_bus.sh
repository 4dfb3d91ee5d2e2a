#!/bin/sh
# Runs a test binary on a private session bus of its own. GLib's D-Bus thread synchronises inside
# GLib, which is built without ThreadSanitizer: under it, only our own code's accesses count.
set -eu
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}ignore_noninstrumented_modules=1"
exec dbus-run-session -- "$@"
