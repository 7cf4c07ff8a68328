#!/usr/bin/env bash
# What of the Mac build can be checked here: shellcheck over every script, the macOS workflow's
# runners and steps, and the architecture rules of the Apple build run on stand-in libraries (a
# fake lipo reads a "library" file's architectures from its text). The real build never sees the
# stand-ins: only arch.cmake's functions run, in CMake's script mode.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$ROOT"

scripts=(scripts/*.sh platform/mac/*.sh tests/harness/*.sh)
shellcheck "${scripts[@]}"
echo "mac build check: shellcheck finds nothing in ${#scripts[@]} scripts"

python3 - .github/workflows/macos.yml <<'PY'
import sys, yaml
flow = yaml.safe_load(open(sys.argv[1]))
problems = []
triggers = flow.get(True, flow.get("on")) or {}  # YAML 1.1 reads the key `on` as true
for event in ("push", "pull_request"):
    if event not in triggers:
        problems.append(f"not run on {event}")
job = flow["jobs"]["build"]
runners = sorted(entry["runner"] for entry in job["strategy"]["matrix"]["include"])
if runners != ["macos-15", "macos-15-intel"]:
    problems.append(f"runners {runners}, not macos-15-intel and macos-15")
if job["runs-on"] != "${{ matrix.runner }}":
    problems.append("the job does not run on the matrix's runner")
# Each step in order: what its command must hold.
expected = [
    ("uses", "actions/checkout"),
    ("run", "brew install googletest"),
    ("run", "cmake -S . -B build-mac"),
    ("run", "cmake --build build-mac"),
    ("run", "ctest --test-dir build-mac"),
    ("run", "scripts/mac-smoke.sh --build build-mac --permissions not-granted"),
]
steps = job["steps"]
if len(steps) != len(expected):
    problems.append(f"{len(steps)} steps, not {len(expected)}")
for step, (key, text) in zip(steps, expected):
    if text not in str(step.get(key, "")):
        problems.append(f"step {step.get('name')!r}: {key} lacks {text!r}")
configure = str(steps[2].get("run", ""))
for flag in ("-DNUV_WERROR=ON", "-DNUV_TESTS=ON", "-DCMAKE_OSX_ARCHITECTURES=${{ matrix.arch }}"):
    if flag not in configure:
        problems.append(f"configure lacks {flag}")
if "-L portable" not in str(steps[4].get("run", "")):
    problems.append("the tests are not the portable ones")
if problems:
    print("mac build check: the workflow:", *problems, sep="\n  ")
    sys.exit(1)
print(f"mac build check: the workflow runs {len(steps)} steps on {', '.join(runners)}")
PY

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cat >"$WORK/lipo" <<'LIPO'
#!/bin/sh
[ "$1" = -archs ] && exec cat "$2"
exit 1
LIPO
chmod +x "$WORK/lipo"
printf 'x86_64\n' >"$WORK/intel.a"
printf 'arm64\n' >"$WORK/silicon.a"
printf 'x86_64 arm64\n' >"$WORK/universal.a"
: >"$WORK/unreadable.a"
# request | asked | found | library | what the configure must say
cases=(
  "|OFF|OFF||archs=x86_64 built=OFF"
  "|OFF|OFF||building without the tests: googletest is not installed"
  "|ON|ON|intel.a|archs=x86_64 built=ON"
  "|OFF|ON|silicon.a|building without the tests: $WORK/silicon.a (arm64, not x86_64)"
  "|ON|ON|silicon.a|the tests cannot be built for x86_64: $WORK/silicon.a (arm64, not x86_64)"
  "x86_64;arm64|ON|ON|universal.a|archs=x86_64;arm64 built=ON"
  "x86_64;arm64|ON|ON|intel.a|the tests cannot be built for x86_64;arm64: $WORK/intel.a (x86_64, not arm64)"
  "arm64|OFF|ON|silicon.a|archs=arm64 built=ON"
  "arm64|OFF|ON|unreadable.a|$WORK/unreadable.a (no readable architecture, not arm64)"
  "i386|OFF|OFF||cannot build for \"i386\""
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r request asked found library want <<<"$c"
  libs=""
  [[ -n "$library" ]] && libs="$WORK/$library"
  got="$(cmake -DNUV_MAC_LIPO="$WORK/lipo" -DREQUEST="$request" -DASKED="$asked" -DFOUND="$found" \
    -DLIBS="$libs" -P platform/mac/arch_probe.cmake 2>&1 || true)"
  if [[ "$(tr '\n' ' ' <<<"$got" | tr -s ' ')" != *"$want"* ]]; then
    echo "FAIL  request '$request', asked $asked, found $found, library '$library': wanted '$want', got:"
    echo "$got"
    failed=1
  fi
done
((failed)) && exit 1
echo "mac build check: the architecture rules give all ${#cases[@]} expected answers"
