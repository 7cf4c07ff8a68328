#!/usr/bin/env bash
# What of the Mac build can be checked here: shellcheck over every script, the macOS workflow's
# runners and steps, the architecture rules of the Apple build run on stand-in libraries (a
# fake lipo reads a "library" file's architectures from its text), and the signing step built
# into a small project with a stand-in codesign. The real build never sees the stand-ins: only
# arch.cmake's functions run, in CMake's script mode, and sign.cmake's in a project of its own.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$ROOT"

scripts=(scripts/*.sh platform/mac/*.sh tests/harness/*.sh)
shellcheck "${scripts[@]}"
node --check scripts/mac-smoke-helper.js
echo "mac build check: shellcheck finds nothing in ${#scripts[@]} scripts (and the smoke script's Node part parses)"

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
if str(flow.get("env", {}).get("HOMEBREW_NO_AUTO_UPDATE")) != "1":
    problems.append("HOMEBREW_NO_AUTO_UPDATE is not 1 for the whole workflow")
# Each step in order: what its command must hold.
expected = [
    ("uses", "actions/checkout@v6"),
    ("uses", "actions/setup-node@v6"),
    ("run", "npm ci"),
    ("run", "cmake -S . -B build-mac"),
    ("run", "cmake --build build-mac"),
    ("run", "ctest --test-dir build-mac"),
    ("run", "scripts/mac-smoke.sh --build build-mac --out"),
    ("run", "Library/Logs/DiagnosticReports"),
    ("uses", "actions/upload-artifact@v7"),
]
steps = job["steps"]
if len(steps) != len(expected):
    problems.append(f"{len(steps)} steps, not {len(expected)}")
for step, (key, text) in zip(steps, expected):
    if text not in str(step.get(key, "")):
        problems.append(f"step {step.get('name')!r}: {key} lacks {text!r}")
if any("brew install" in str(step.get("run", "")) for step in steps):
    problems.append("a step installs from Homebrew (googletest is fetched by the configure)")
configure = str(steps[3].get("run", ""))
for flag in ("-DNUV_WERROR=ON", "-DNUV_TESTS=ON", "-DCMAKE_OSX_ARCHITECTURES=${{ matrix.arch }}"):
    if flag not in configure:
        problems.append(f"configure lacks {flag}")
tests = str(steps[5].get("run", ""))
for flag in ("-L portable", "--no-tests=error"):
    if flag not in tests:
        problems.append(f"the unit tests lack {flag}")
if "--permissions" in str(steps[6].get("run", "")):
    problems.append("the smoke test is told the permissions instead of reading them")
# What is kept of a failed run: the smoke output and the crash reports, only then.
for step in steps[7:]:
    if step.get("if") != "failure()":
        problems.append(f"step {step.get('name')!r} runs on success too")
if "${{ runner.temp }}/smoke" not in str(steps[8].get("with", {}).get("path", "")):
    problems.append("the upload does not take the smoke output")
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
# host | request | asked | found | library | what the configure must say
cases=(
  "x86_64||OFF|OFF||archs=x86_64 built=OFF"
  "arm64||OFF|OFF||archs=arm64 built=OFF"
  "aarch64||OFF|OFF||archs=arm64 built=OFF"
  "x86_64||OFF|OFF||building without the tests: googletest is not installed"
  "x86_64||ON|ON|intel.a|archs=x86_64 built=ON"
  "x86_64||OFF|ON|silicon.a|building without the tests: $WORK/silicon.a (arm64, not x86_64)"
  "arm64||ON|ON|silicon.a|archs=arm64 built=ON"
  "arm64||OFF|ON|intel.a|building without the tests: $WORK/intel.a (x86_64, not arm64)"
  "x86_64||ON|ON|silicon.a|the tests cannot be built for x86_64: $WORK/silicon.a (arm64, not x86_64)"
  "arm64|x86_64|ON|ON|intel.a|archs=x86_64 built=ON"
  "x86_64|x86_64;arm64|ON|ON|universal.a|archs=x86_64;arm64 built=ON"
  "arm64|universal|ON|ON|universal.a|archs=x86_64;arm64 built=ON"
  "x86_64|x86_64;arm64|ON|ON|intel.a|the tests cannot be built for x86_64;arm64: $WORK/intel.a (x86_64, not arm64)"
  "x86_64|arm64|OFF|ON|silicon.a|archs=arm64 built=ON"
  "x86_64|arm64|OFF|ON|unreadable.a|$WORK/unreadable.a (no readable architecture, not arm64)"
  "x86_64|i386|OFF|OFF||cannot build for \"i386\""
  "i386||OFF|OFF||cannot build for \"i386\""
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r host request asked found library want <<<"$c"
  libs=""
  [[ -n "$library" ]] && libs="$WORK/$library"
  got="$(cmake -DNUV_MAC_LIPO="$WORK/lipo" -DHOST="$host" -DREQUEST="$request" -DASKED="$asked" -DFOUND="$found" \
    -DLIBS="$libs" -P platform/mac/arch_probe.cmake 2>&1 || true)"
  if [[ "$(tr '\n' ' ' <<<"$got" | tr -s ' ')" != *"$want"* ]]; then
    echo "FAIL  host $host, request '$request', asked $asked, found $found, library '$library': wanted '$want', got:"
    echo "$got"
    failed=1
  fi
done
((failed)) && exit 1
echo "mac build check: the architecture rules give all ${#cases[@]} expected answers"

# Signing: a target made in a subdirectory, as ours are, signed after it is linked; the stand-in
# codesign writes down what it was asked.
cat >"$WORK/codesign" <<'SIGN'
#!/bin/sh
printf '%s\n' "$*" >>"$(dirname "$0")/signed.txt"
SIGN
chmod +x "$WORK/codesign"
mkdir -p "$WORK/sign/made"
cat >"$WORK/sign/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(sign_probe C)
include("$ROOT/platform/mac/sign.cmake")
add_subdirectory(made)
PROJECT
printf 'add_executable(probe probe.c)\nnuv_mac_sign(probe)\n' >"$WORK/sign/made/CMakeLists.txt"
printf 'int main(void) { return 0; }\n' >"$WORK/sign/made/probe.c"
# identity | what codesign must be asked ("" : not called)
signings=(
  "|"
  "-|--force --options runtime --sign - $WORK/sign-build/made/probe"
  "Developer ID Application: Probe (ABCDE12345)|--force --options runtime --timestamp --sign Developer ID Application: Probe (ABCDE12345) $WORK/sign-build/made/probe"
)
for c in "${signings[@]}"; do
  IFS='|' read -r identity want <<<"$c"
  rm -rf "$WORK/sign-build" "$WORK/signed.txt"
  if ! cmake -S "$WORK/sign" -B "$WORK/sign-build" -DNUV_SIGN_IDENTITY="$identity" -DNUV_CODESIGN="$WORK/codesign" \
    >"$WORK/sign.log" 2>&1 || ! cmake --build "$WORK/sign-build" >>"$WORK/sign.log" 2>&1; then
    cat "$WORK/sign.log"
    echo "FAIL  signing with identity '$identity': the probe project does not configure or build"
    failed=1
    continue
  fi
  got="$(cat "$WORK/signed.txt" 2>/dev/null || true)"
  if [[ "$got" != "$want" ]]; then
    echo "FAIL  signing with identity '$identity': wanted codesign '$want', got '$got'"
    failed=1
  fi
done
((failed)) && exit 1
echo "mac build check: a target made in a subdirectory is signed as asked (${#signings[@]} identities)"
