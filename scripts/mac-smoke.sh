#!/usr/bin/env bash
# A first look at the three deliverables on a real Mac: starts each with NUV_PLATFORM=mac, asks
# the basic questions, and prints what it saw. Exit status 0 only when every answer is the
# expected one.
#
#   scripts/mac-smoke.sh [--build DIR] --permissions granted|not-granted
#
# --permissions says whether this process has Screen Recording: "granted" expects a JPEG from
# "screenshot" and PCM from nuv-audio-tap; "not-granted" (CI's runners) expects the exact
# permission failures instead.
set -euo pipefail

BUILD=build-mac
PERMISSIONS=""
while (($#)); do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --permissions) PERMISSIONS="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] --permissions granted|not-granted" >&2; exit 2 ;;
  esac
done
if [[ "$PERMISSIONS" != granted && "$PERMISSIONS" != not-granted ]]; then
  echo "usage: $0 [--build DIR] --permissions granted|not-granted" >&2
  exit 2
fi
BIN="$(cd "$BUILD/bin" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export NUV_PLATFORM=mac

# What the capture service says when Screen Recording is not granted.
DECLINED="The user declined TCCs for application, window, display capture"
failures=0
check() {  # check <what> <saw> <ok: 0|1>
  if [[ "$3" == 0 ]]; then
    printf 'ok    %s: %s\n' "$1" "$2"
  else
    printf 'FAIL  %s: %s\n' "$1" "$2"
    failures=$((failures + 1))
  fi
}

echo "== nuv-mac-input"
# Node drives the helper: requests by id, replies matched by id, 30 s for all of them.
if PERMISSIONS="$PERMISSIONS" DECLINED="$DECLINED" node - "$BIN/nuv-mac-input" <<'JS'; then
const { spawn } = require('child_process');
const granted = process.env.PERMISSIONS === 'granted';
const helper = spawn(process.argv[2], [], { stdio: ['pipe', 'pipe', 'inherit'] });
const seen = new Map();
let ready = null, buffered = '', failed = 0;
const report = (what, saw, ok) => {
  console.log(`${ok ? 'ok   ' : 'FAIL '} ${what}: ${saw}`);
  if (!ok) failed++;
};
const requests = [
  ['ping', {}, (r) => r.ok === true && typeof r.version === 'string'],
  ['displays', {}, (r) => r.ok === true && Array.isArray(r.displays) && r.displays.length > 0 &&
    r.displays.every((d) => typeof d.id === 'number' && d.bounds && typeof d.scale === 'number')],
  ['windows', {}, (r) => r.ok === true && Array.isArray(r.windows)],
  ['keys', {}, (r) => r.ok === true && Array.isArray(r.keys) && r.keys.includes('return') && r.keys.includes('a')],
  ['cursor', {}, (r) => r.ok === true && typeof r.x === 'number' && typeof r.y === 'number'],
  ['screenshot', { width: 320, height: 200 }, (r) => granted
    ? r.ok === true && r.mime === 'image/jpeg' && Buffer.from(r.data, 'base64').subarray(0, 3).equals(Buffer.from([0xff, 0xd8, 0xff]))
    : r.ok === false && r.error === `screenshot failed: ${process.env.DECLINED}`],
];
const brief = (r) => {
  const s = JSON.stringify(r, (k, v) => (k === 'data' ? `<${v.length} Base64 characters>` : v));
  return s.length > 300 ? `${s.slice(0, 300)}...` : s;
};
const finish = () => {
  if (!ready) report('ready', 'no ready event', false);
  requests.forEach(([cmd, , good], i) => {
    const r = seen.get(i + 1);
    report(cmd, r ? brief(r) : 'no reply', !!r && good(r));
  });
  helper.stdin.end();
  process.exit(failed ? 1 : 0);
};
const timer = setTimeout(finish, 30000);
helper.stdout.on('data', (chunk) => {
  buffered += chunk;
  let nl;
  while ((nl = buffered.indexOf('\n')) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    let m;
    try { m = JSON.parse(line); } catch { report('output line', line, false); continue; }
    if (m.event === 'ready' && !ready) {
      ready = m;
      const flags = ['axTrusted', 'postEventAccess', 'screenCaptureAccess'].every((k) => typeof m[k] === 'boolean');
      report('ready', JSON.stringify(m), flags && typeof m.pid === 'number' && m.screenCaptureAccess === granted);
      requests.forEach(([cmd, args], i) => helper.stdin.write(JSON.stringify({ id: i + 1, cmd, ...args }) + '\n'));
    } else if (typeof m.id === 'number') {
      seen.set(m.id, m);
      if (seen.size === requests.length) { clearTimeout(timer); finish(); }
    }
  }
});
helper.on('exit', (code) => { if (!ready) { report('start', `exited with ${code}`, false); process.exit(1); } });
JS
  :
else
  failures=$((failures + 1))
fi

echo "== nuv-audio-tap (3 s)"
# Standard input stays open for 3 s; its end asks the program to stop.
set +e
sleep 3 | "$BIN/nuv-audio-tap" >"$WORK/pcm" 2>"$WORK/status"
status=${PIPESTATUS[1]}
set -e
bytes=$(wc -c <"$WORK/pcm" | tr -d ' ')
lines="$(tr '\n' ' ' <"$WORK/status")"
if [[ "$PERMISSIONS" == granted ]]; then
  ok=1
  [[ "$status" == 0 && "$bytes" -gt 0 && "$(head -n 1 "$WORK/status")" == '{"event":"ready"}' ]] && ok=0
  check "audio" "exit $status, $bytes PCM bytes, status lines: $lines" "$ok"
else
  expected="{\"event\":\"error\",\"message\":\"shareable content unavailable (screen recording permission?): $DECLINED\"}"
  ok=1
  [[ "$status" == 1 && "$bytes" == 0 && "$(cat "$WORK/status")" == "$expected" ]] && ok=0
  check "audio" "exit $status, $bytes PCM bytes, status lines: $lines" "$ok"
fi

echo "== nuvlink"
saw="$(node -e '
  const m = require(process.argv[1]);
  const platform = typeof m.platform === "function" ? m.platform() : m.platform;
  console.log(JSON.stringify({ platform, doubleClickMs: m.doubleClickMs() }));
' "$BIN/nuvlink.node" 2>&1)" || true
ok=1
[[ "$saw" =~ ^\{\"platform\":\"darwin\",\"doubleClickMs\":[0-9]+(\.[0-9]+)?\}$ ]] && ok=0
check "nuvlink" "$saw" "$ok"

if ((failures)); then
  echo "mac smoke: $failures check(s) failed"
  exit 1
fi
echo "mac smoke: every answer as expected (permissions $PERMISSIONS)"
