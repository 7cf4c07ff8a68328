#!/usr/bin/env bash
# Compile-checks the macOS Objective-C++ on Linux: every .mm of the backend and of the addon's
# toolkit, as Objective-C++ with ARC and blocks against our framework declarations (sdk-decls/),
# then clang's static analyzer with the Core Foundation and Cocoa retain-count checkers. Fails on
# any warning or analyzer report. The C++ standard and JSON headers are precompiled once. Then
# check-cxx.sh: the Apple build's C++ as a Mac's warnings-as-errors build compiles it;
# check-build.sh: the scripts, the macOS workflow, the architecture rules and signing; and
# check-smoke.sh: the Mac smoke script on the simulated desktop (needs `make build`).
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CLANG="${CLANG:-clang}"
FLAGS=(-x objective-c++ -std=c++20 -fobjc-runtime=macosx-13.0 -fobjc-arc -fblocks
       -I "$ROOT/platform/mac/sdk-decls" -I "$ROOT")

# One file: the compile check, then the analyzer (no inlining across our own calls: the retain
# counts of the framework calls are what it is here for, and it keeps the run to seconds).
if [[ "${1:-}" == --one ]]; then
  file="$3"
  # The precompiled headers are what every backend file includes anyway; the toolkit goes without.
  pch=()
  [[ "$file" == platform/mac/* ]] && pch=(-include-pch "$2")
  # The toolkit seam names Node-API's types: Node's own headers, as the addon's build finds them.
  if [[ "$file" == native/* ]]; then
    for dir in "$(dirname "$(readlink -f "$(command -v node)")")/../include/node" /usr/local/include/node /usr/include/node; do
      [[ -f "$dir/node_api.h" ]] && { pch=(-isystem "$dir"); break; }
    done
  fi
  "$CLANG" -fsyntax-only "${FLAGS[@]}" -Wall -Wextra -Werror "${pch[@]}" "$ROOT/$file"
  exec "$CLANG" --analyze "${FLAGS[@]}" "${pch[@]}" -Xclang -analyzer-checker=osx,nullability \
    -Xclang -analyzer-config -Xclang ipa=none -Xclang -analyzer-output=text -Xclang -analyzer-werror \
    "$ROOT/$file" -o /dev/null
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
printf '#include <%s>\n' functional memory optional string vector nlohmann/json.hpp >"$WORK/prefix.h"
"$CLANG" "${FLAGS[@]/#objective-c++/objective-c++-header}" "$WORK/prefix.h" -o "$WORK/prefix.pch"

cd "$ROOT"
files=(platform/mac/*.mm native/nuvlink/src/mac/*.mm)
# shellcheck disable=SC2016  # the quoted script expands its own arguments
if printf '%s\n' "${files[@]}" |
  xargs -P "${JOBS:-$(nproc)}" -I{} sh -c '"$0" --one "$1" "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || { echo "FAIL  $2"; exit 1; }' \
    "$SELF" "$WORK/prefix.pch" {} "$WORK"; then
  echo "mac check: ${#files[@]} Objective-C++ files compile and pass the analyzer"
else
  cat "$WORK"/*.log
  exit 1
fi

# The Apple build's C++; its scripts, workflow, architecture rules and signing; the smoke script
# on the simulated desktop.
"$ROOT/platform/mac/check-cxx.sh"
"$ROOT/platform/mac/check-build.sh"
"$ROOT/platform/mac/check-smoke.sh"
