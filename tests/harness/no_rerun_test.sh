#!/usr/bin/env bash
# The desktop stage runs each test once: a test that fails on its first run and would pass on a
# second fails the stage, whichever runner it is under. A pair of passing tests passes it, so the
# check cannot hold by failing everything.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# case NAME CTEST_FLAKY NODE_FLAKY EXPECTED_STATUS
case_() {
  local name=$1 ctest_flaky=$2 node_flaky=$3 expected=$4 dir="$tmp/$1"
  mkdir -p "$dir/build" "$dir/node"
  # A test that fails the first time it runs in this folder and passes every time after.
  local once="test -e $dir/ran-ctest || { touch $dir/ran-ctest; exit 1; }"
  [[ $ctest_flaky == no ]] && once="true"
  cat >"$dir/build/CTestTestfile.cmake" <<CT
add_test(sample sh -c "$once")
set_tests_properties(sample PROPERTIES LABELS desktop)
CT
  if [[ $node_flaky == yes ]]; then
    cat >"$dir/node/sample.test.js" <<JS
const fs = require('fs'); const test = require('node:test');
test('fails once', () => {
  if (!fs.existsSync('$dir/ran-node')) { fs.writeFileSync('$dir/ran-node', ''); throw new Error('first run'); }
});
JS
  else
    printf "require('node:test')('passes', () => {});\n" >"$dir/node/sample.test.js"
  fi
  "$root/scripts/desktop-tests.sh" "$dir/build" "$dir/node/" >"$dir/out" 2>&1
  local got=$?
  if [[ $got != "$expected" ]]; then
    echo "FAIL $name: status $got, expected $expected"; cat "$dir/out"; failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

case_ ctest-fails-once yes no 1
case_ node-fails-once no yes 1
case_ both-pass no no 0
exit $((failures > 0))
