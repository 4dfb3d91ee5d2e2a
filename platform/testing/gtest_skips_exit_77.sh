#!/bin/sh
# Runs a GoogleTest binary (or a wrapper that ends in one) and exits 77, which CTest counts as
# skipped, when it passed with any case skipped: a run that skipped what it was meant to prove
# never shows as passed. Its output stays the test's output, with the skipped cases listed.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$output"; then
  exit 77
fi
exit "$status"
