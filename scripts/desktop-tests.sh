#!/usr/bin/env bash
# The desktop tests, each run once: the ctest tests labelled desktop in BUILD_DIR, then the node
# tests in NODE_DIR on X11. Run inside a desktop session (scripts/desktop-session.sh). A test that
# fails fails the run: nothing here runs a test again.
#   scripts/desktop-tests.sh [BUILD_DIR [NODE_DIR]]
set -u
build=${1:-build}
node_dir=${2:-tests/node-desktop}
status=0
(cd "$build" && ctest --output-on-failure -L desktop) || status=1
if [[ -d $node_dir ]]; then
  NUV_PLATFORM=x11 node --test "$node_dir"/ || status=1
fi
exit $status
