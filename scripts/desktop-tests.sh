#!/usr/bin/env bash
# The desktop tests, each run once: the ctest tests labelled desktop in BUILD_DIR, then the node
# tests (folders or files) on X11. Run inside a desktop session (scripts/desktop-session.sh). A test
# that fails fails the run: nothing here runs a test again.
#   scripts/desktop-tests.sh BUILD_DIR [NODE_TESTS...]
set -u
build=$1
shift
status=0
(cd "$build" && ctest --output-on-failure -L desktop) || status=1
if (($#)); then
  # One file at a time: they share the desktop's pointer, focus and keyboard (node would otherwise
  # run as many files at once as the machine reports processors).
  NUV_PLATFORM=x11 node --test --test-concurrency=1 "$@" || status=1
fi
exit $status
