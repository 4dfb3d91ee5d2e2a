#!/bin/sh
# Runs a web view test binary on its own virtual X display.
#
# WebKitGTK runs each web process inside a bubblewrap sandbox. Where bubblewrap cannot create its
# namespaces (containers that forbid them, even to root), WebKit aborts at the first page load;
# there, and only for the tests, the web process runs unsandboxed. The programs never do this.
set -eu
if ! bwrap --ro-bind / / --unshare-all --dev /dev --proc /proc true 2>/dev/null; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
exec xvfb-run -a "$@"
