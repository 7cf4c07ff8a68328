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
# One file at a time: they share the display, and one file's pointer and keys are another
# program's input to the helper of the next (node would run as many files at once as it sees cores).
if (($#)); then
  NUV_PLATFORM=x11 node --test --test-concurrency=1 "$@" || status=1
fi
exit $status
