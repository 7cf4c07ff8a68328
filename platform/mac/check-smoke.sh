#!/usr/bin/env bash
# The Mac smoke script (scripts/mac-smoke.sh) tried on the simulated desktop, which answers as a
# Mac with or without the grants: both permission states must pass with the right areas covered,
# and broken desktops must make each check that can run here fail. Uses the programs of build/
# (`make build`).
#
# Only a Mac runs: TextEdit itself (opened with `open`, the corrections switched off), the AppKit
# toolkit of the addon, and the capture service's real answers. Here "keys" and "ping" cannot be
# made to fail (a fixed table, an echo), nor the empty accessibility answers and the refusals
# without posting (the simulated desktop gives them whenever the grant is missing; the refusals
# are shown failing on the old code by tests/e2e/actions_permission_test.cpp).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${NUV_SMOKE_BUILD:-$ROOT/build}"

# One case: run the script on the case's desktop and compare with what it must say.
if [[ "${1:-}" == --one ]]; then
  dir="$2"
  IFS= read -r want_status <"$dir/status"
  IFS= read -r extra_env <"$dir/env"
  set +e
  env ${extra_env:+"$extra_env"} NUV_SIM_DESKTOP="$dir/desktop.json" "$ROOT/scripts/mac-smoke.sh" --platform sim \
    --build "$BUILD" --audio-seconds 0.3 --out "$dir/out" >"$dir/log" 2>&1
  status=$?
  set -e
  bad=0
  [[ "$status" == "$want_status" ]] || { echo "exit $status, not $want_status"; bad=1; }
  while IFS= read -r line; do
    grep -qF -- "$line" "$dir/log" || { echo "missing: $line"; bad=1; }
  done <"$dir/expect"
  if ((bad)); then
    echo "---- $(basename "$dir"):"
    cat "$dir/log"
    exit 1
  fi
  exit 0
fi

for program in nuv-mac-input nuv-audio-tap nuvlink.node; do
  if [[ ! -e "$BUILD/bin/$program" ]]; then
    echo "mac smoke check: $BUILD/bin/$program is missing (make build)"
    exit 1
  fi
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# name, exit status, a patch of the Mac-like desktop, environment, lines the output must hold.
python3 - "$ROOT/tests/fixtures/mac-smoke-desktop.json" "$WORK" <<'PY'
import json, os, sys
base = json.load(open(sys.argv[1]))
work = sys.argv[2]
def merge(a, b):
    if not isinstance(b, dict) or not isinstance(a, dict):
        return b
    out = dict(a)
    for k, v in b.items():
        out[k] = merge(a.get(k), v)
    return out
denied = {"accessibility": False, "postEvent": False, "screenCapture": False}
textedit_apps = base["apps"]
cases = [
    ("granted", 0, {}, "", [
        "- start-up: covered", "- applications: covered", "- screenshot: covered", "- posting events: covered",
        "- accessibility: covered", "- typing: covered", "- password guard: covered", "- audio: covered",
        "- refusals without posting: not covered (posting events is permitted)",
        "- addon toolkit: not covered (simulated desktop: only a Mac loads AppKit)",
        "mac smoke: every check passed"]),
    ("not granted", 0, {"permissions": denied}, "", [
        "- start-up: covered", "- applications: covered",
        "- screenshot: not covered (Screen Recording not granted; the refusal was checked)",
        "- audio: not covered (Screen Recording not granted; the refusal was checked)",
        "- refusals without posting: covered",
        "- posting events: not covered (posting events is not permitted; the refusals were checked)",
        "- accessibility: not covered (Accessibility not granted; the empty answers were checked)",
        "- typing: not covered (Accessibility not granted)",
        "mac smoke: every check passed"]),
    ("the capture service and event creation fail", 1,
     {"faults": {"shareableContent": "The operation couldn't be completed.", "eventCreate": True}}, "", [
        "FAIL  screenshot: a JPEG of the size asked for", "FAIL  audio: PCM until the end of input",
        "FAIL  posting events: move, then cursor", "FAIL  typing: the typed text reads back exactly",
        "- screenshot: failed (1 of 1 checks)"]),
    ("refused, but not for want of Screen Recording", 1,
     {"permissions": {"screenCapture": False}, "faults": {"shareableContent": "The operation couldn't be completed."}},
     "", ["FAIL  screenshot: refused by the capture service for want of Screen Recording",
          "FAIL  audio: refused by the capture service for want of Screen Recording"]),
    ("TextEdit is not frontmost and publishes no tree", 1,
     {"frontmost": 88, "apps": [textedit_apps[0], dict(textedit_apps[1], ax=None)]}, "", [
        "FAIL  applications: frontmost", "FAIL  applications: app", "FAIL  applications: windows",
        "FAIL  accessibility: ax_dump of TextEdit", "FAIL  accessibility: ax_focused is TextEdit's text",
        "FAIL  typing: the typed text reads back exactly"]),
    ("another application keeps secure input on", 1, {"secureInput": True}, "", [
        "FAIL  typing: the typed text reads back exactly",
        "FAIL  password guard: typing is refused under secure input"]),
    ("no display, no addon", 1, {"displays": []}, f"NUVLINK_ADDON={work}/absent.node", [
        "FAIL  start-up: displays", "FAIL  nuvlink: the sim toolkit loaded"]),
    ("the helper cannot start", 1, {"displays": 5}, "", ["FAIL  start-up: ready"]),
]
for n, (name, status, patch, env, expect) in enumerate(cases):
    d = os.path.join(work, f"{n}")
    os.makedirs(d)
    json.dump(merge(base, patch), open(os.path.join(d, "desktop.json"), "w"))
    open(os.path.join(d, "status"), "w").write(f"{status}\n")
    open(os.path.join(d, "env"), "w").write(env + "\n")
    open(os.path.join(d, "expect"), "w").write("\n".join(expect) + "\n")
    open(os.path.join(d, "name"), "w").write(name + "\n")
PY

count="$(find "$WORK" -mindepth 1 -maxdepth 1 -type d | wc -l)"
# shellcheck disable=SC2016  # the quoted script expands its own arguments
if find "$WORK" -mindepth 1 -maxdepth 1 -type d | sort |
  xargs -P "${JOBS:-$(nproc)}" -I{} sh -c '"$0" --one "$1" >"$1/result" 2>&1 || { echo "FAIL  the smoke script, $(cat "$1/name")"; exit 1; }' \
    "$ROOT/platform/mac/check-smoke.sh" {}; then
  echo "mac smoke check: the smoke script on the simulated desktop says what it must in all $count cases"
else
  cat "$WORK"/*/result
  exit 1
fi
