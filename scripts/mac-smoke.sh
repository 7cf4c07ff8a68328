#!/usr/bin/env bash
# A first look at the three deliverables on a real Mac: starts each with NUV_PLATFORM=mac, reads
# from the helper's "ready" line which permissions this process has, and checks what follows in
# each case (scripts/mac-smoke-helper.js has the helper's checks). Opens a text file of its own in
# TextEdit, with the system's automatic corrections and substitutions off for the run. Ends with
# one line per area, "covered" or "not covered (why)", also in the job summary when there is one.
# Exit status 0 only when every check passed.
#
#   scripts/mac-smoke.sh [--build DIR] [--out DIR] [--audio-seconds N] [--platform mac|sim]
#
# --out keeps the helper's standard error, the audio program's status lines and the summary.
# --platform sim runs the same checks on the simulated desktop NUV_SIM_DESKTOP describes (a
# TextEdit among its applications), without opening anything: for the script's own tests.
set -euo pipefail

BUILD=build-mac
OUT=""
AUDIO_SECONDS=3
PLATFORM=mac
usage() {
  echo "usage: $0 [--build DIR] [--out DIR] [--audio-seconds N] [--platform mac|sim]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --build) BUILD="${2:-}"; shift 2 || usage ;;
    --out) OUT="${2:-}"; shift 2 || usage ;;
    --audio-seconds) AUDIO_SECONDS="${2:-}"; shift 2 || usage ;;
    --platform) PLATFORM="${2:-}"; shift 2 || usage ;;
    *) usage ;;
  esac
done
[[ "$PLATFORM" == mac || "$PLATFORM" == sim ]] || usage
[[ "$AUDIO_SECONDS" =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
HERE="$(cd "$(dirname "$0")" && pwd)"
BIN="$(cd "$BUILD/bin" && pwd)"
WORK="$(mktemp -d)"
[[ -n "$OUT" ]] || OUT="$WORK/out"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
: >"$OUT/areas"
rm -f "$OUT/ready.json"
export NUV_PLATFORM="$PLATFORM"

# TextEdit with a plain-text file of our own, nothing corrected or substituted while we type.
# The settings are put back as they were when the script ends.
CORRECTIONS=(NSAutomaticSpellingCorrectionEnabled NSAutomaticTextReplacementEnabled
  NSAutomaticQuoteSubstitutionEnabled NSAutomaticDashSubstitutionEnabled
  NSAutomaticCapitalizationEnabled NSAutomaticPeriodSubstitutionEnabled)
TEXTEDIT_SETTINGS=(CorrectSpellingAutomatically SmartQuotes SmartDashes TextReplacement CheckSpellingWhileTyping)
restore() {
  if [[ "$PLATFORM" == mac ]]; then
    # Only a TextEdit this script started is ended (no Apple events: they need a grant of their own).
    if [[ -z "${TEXTEDIT_BEFORE-running}" ]]; then
      for pid in $(pgrep -x TextEdit || true); do kill "$pid" 2>/dev/null || true; done
    fi
    if [[ -f "$WORK/global.plist" ]]; then defaults import -g "$WORK/global.plist" || true; fi
    if [[ -f "$WORK/textedit.plist" ]]; then
      defaults import com.apple.TextEdit "$WORK/textedit.plist" || true
    else
      defaults delete com.apple.TextEdit >/dev/null 2>&1 || true
    fi
  fi
  rm -rf "$WORK"
}
trap restore EXIT
TEXTEDIT_BEFORE=running
TEXT_FILE="$WORK/smoke.txt"
: >"$TEXT_FILE"
if [[ "$PLATFORM" == mac ]]; then
  TEXTEDIT_BEFORE="$(pgrep -x TextEdit || true)"
  defaults export -g "$WORK/global.plist"
  defaults export com.apple.TextEdit "$WORK/textedit.plist" 2>/dev/null || rm -f "$WORK/textedit.plist"
  for key in "${CORRECTIONS[@]}"; do defaults write -g "$key" -bool false; done
  for key in "${TEXTEDIT_SETTINGS[@]}"; do defaults write com.apple.TextEdit "$key" -bool false; done
  open -a TextEdit "$TEXT_FILE"
fi

failures=0
echo "== nuv-mac-input"
SMOKE_PLATFORM="$PLATFORM" SMOKE_TEXT_FILE="$TEXT_FILE" \
  node "$HERE/mac-smoke-helper.js" "$BIN/nuv-mac-input" "$OUT" || failures=$((failures + 1))
# The helper's ready line says whether this process may record the screen, for the audio program.
screen_granted=0
grep -qs '"screenCaptureAccess":true' "$OUT/ready.json" && screen_granted=1

area() {  # area <name> <covered | not covered (why) | failed (...)>
  printf '%s|%s\n' "$1" "$2" >>"$OUT/areas"
}
check() {  # check <what> <saw> <ok: 0|1>
  if [[ "$3" == 0 ]]; then
    printf 'ok    %s: %s\n' "$1" "$2"
  else
    printf 'FAIL  %s: %s\n' "$1" "$2"
    failures=$((failures + 1))
  fi
}

echo "== nuv-audio-tap ($AUDIO_SECONDS s)"
# Standard input stays open until the program has said something (ready or an error; 30 s at
# most), then for the run; its end asks the program to stop.
: >"$OUT/audio.stderr"
set +e
# shellcheck disable=SC2094  # reading what the program has written so far is the point
"$BIN/nuv-audio-tap" >"$WORK/pcm" 2>"$OUT/audio.stderr" < <(
  for ((i = 0; i < 300; i++)); do
    grep -qs '"event"' "$OUT/audio.stderr" && break
    sleep 0.1
  done
  sleep "$AUDIO_SECONDS"
)
status=$?
set -e
bytes=$(wc -c <"$WORK/pcm" | tr -d ' ')
lines="$(tr '\n' ' ' <"$OUT/audio.stderr")"
saw="exit $status, $bytes PCM bytes, status lines: $lines"
if ((screen_granted)); then
  ok=1
  # Whole frames of two float channels, and the ready line first.
  [[ "$status" == 0 && "$bytes" -gt 0 && $((bytes % 8)) == 0 && "$(head -n 1 "$OUT/audio.stderr")" == '{"event":"ready"}' ]] && ok=0
  check "audio: PCM until the end of input" "$saw" "$ok"
  area audio "$([[ $ok == 0 ]] && echo covered || echo 'failed (1 of 1 checks)')"
else
  ok=1
  # The program's own message and the capture service's code; other lines may come and go.
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter(Boolean);
    const errors = lines.map((l) => { try { return JSON.parse(l); } catch { return null; } })
      .filter((m) => m && m.event === "error");
    const e = errors[errors.length - 1];
    process.exit(e && e.message.startsWith("shareable content unavailable (screen recording permission?): ") &&
      e.domain === "com.apple.ScreenCaptureKit.SCStreamErrorDomain" && e.code === "-3801" ? 0 : 1);
  ' "$OUT/audio.stderr" && [[ "$status" == 1 && "$bytes" == 0 ]] && ok=0
  check "audio: refused by the capture service for want of Screen Recording" "$saw" "$ok"
  area audio "$([[ $ok == 0 ]] && echo 'not covered (Screen Recording not granted; the refusal was checked)' || echo 'failed (1 of 1 checks)')"
fi

echo "== nuvlink"
# The toolkit that loaded, told by the addon's symbol-keyed report: AppKit on a Mac.
want_toolkit=mac
[[ "$PLATFORM" == sim ]] && want_toolkit=sim
saw="$(node -e '
  const m = require(process.argv[1]);
  console.log(JSON.stringify({ platform: m.platform, toolkit: m[Symbol.for("nuvlink.toolkit")],
                               doubleClickMs: m.doubleClickMs() }));
' "${NUVLINK_ADDON:-$BIN/nuvlink.node}" 2>&1 | tail -n 1)" || true
ok=1
[[ "$saw" =~ ^\{\"platform\":\"darwin\",\"toolkit\":\{\"name\":\"$want_toolkit\"\},\"doubleClickMs\":[0-9]+(\.[0-9]+)?\}$ ]] && ok=0
check "nuvlink: the $want_toolkit toolkit loaded" "$saw" "$ok"
if [[ $ok != 0 ]]; then
  area "addon toolkit" "failed (1 of 1 checks)"
elif [[ "$PLATFORM" == sim ]]; then
  area "addon toolkit" "not covered (simulated desktop: only a Mac loads AppKit)"
else
  area "addon toolkit" covered
fi

{
  echo "mac smoke ($PLATFORM): what was covered"
  while IFS='|' read -r name state; do printf -- '- %s: %s\n' "$name" "$state"; done <"$OUT/areas"
} | tee "$OUT/summary"
[[ -n "${GITHUB_STEP_SUMMARY:-}" ]] && cat "$OUT/summary" >>"$GITHUB_STEP_SUMMARY"
if ((failures)); then
  echo "mac smoke: $failures part(s) failed"
  exit 1
fi
echo "mac smoke: every check passed"
