#!/bin/sh
# Runs a web view test binary on its own virtual X display.
#
# WebKitGTK runs each web process inside a bubblewrap sandbox. Where bubblewrap cannot create its
# namespaces (containers that forbid them, even to root), WebKit aborts at the first page load;
# there, and only for the tests, the web process runs unsandboxed. The programs never do this.
set -eu
here=$(dirname "$0")
# Sanitizer builds: the libraries' own lifetime allocations are no leaks of ours, and GTK's and
# WebKit's threads synchronise inside libraries built without ThreadSanitizer, which cannot see it.
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}ignore_noninstrumented_modules=1"
if ! bwrap --ro-bind / / --unshare-all --dev /dev --proc /proc true 2>/dev/null; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
# No accessibility bus on the virtual display: GTK would look for one over D-Bus.
export NO_AT_BRIDGE=1
exec xvfb-run -a "$@"
