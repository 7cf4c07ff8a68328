'use strict';
// nuv-audio-tap on a real sound server: two programs play at once, a tune of 440 Hz (left) and
// 660 Hz (right), and a 1000 Hz "voice" that is excluded by its application id. Two seconds of what
// the helper captured are saved as a WAV file, and each channel's strongest frequency is printed,
// with the voice's level in the capture and in the output's monitor (parec) side by side.
// Runs on a throw-away desktop session (scripts/desktop-session.sh) unless it is inside one.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

const { RATE, CHANNELS, wavHeader } = require('./wav');

// Raw float32 stereo: `left` Hz on the left, `right` Hz on the right, at `amplitude`.
function toneFile(file, seconds, left, right, amplitude) {
  const frames = seconds * RATE;
  const b = Buffer.alloc(frames * CHANNELS * 4);
  for (let i = 0; i < frames; i++) {
    b.writeFloatLE(amplitude * Math.sin((2 * Math.PI * left * i) / RATE), i * 8);
    b.writeFloatLE(amplitude * Math.sin((2 * Math.PI * right * i) / RATE), i * 8 + 4);
  }
  fs.writeFileSync(file, b);
}

// A sine's amplitude at `hz` over one second of a channel from frame `from`.
function amplitudeAt(pcm, channel, from, hz) {
  let re = 0;
  let im = 0;
  for (let i = 0; i < RATE; i++) {
    const v = pcm.readFloatLE(((from + i) * CHANNELS + channel) * 4);
    const a = (2 * Math.PI * hz * i) / RATE;
    re += v * Math.cos(a);
    im -= v * Math.sin(a);
  }
  return Math.hypot(re, im) / (RATE / 2);
}

// The strongest whole frequency from 100 to 2000 Hz, in steps of 10 Hz.
function peakFrequency(pcm, channel, from) {
  let best = { hz: 0, amplitude: 0 };
  for (let hz = 100; hz <= 2000; hz += 10) {
    const amplitude = amplitudeAt(pcm, channel, from, hz);
    if (amplitude > best.amplitude) best = { hz, amplitude };
  }
  return best;
}

const dB = (a) => (a > 0 ? `${(20 * Math.log10(a)).toFixed(1)} dB` : '-inf dB');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function record(argv, env) {
  const child = spawn(argv[0], argv.slice(1), { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const chunks = [];
  let stderr = '';
  child.stdout.on('data', (d) => chunks.push(d));
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { child, exited, pcm: () => Buffer.concat(chunks), stderr: () => stderr };
}

async function inside(out, bin) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuv-demo-audio-'));
  const tune = path.join(dir, 'tune.raw');
  const voice = path.join(dir, 'voice.raw');
  toneFile(tune, 6, 440, 660, 0.25);
  toneFile(voice, 6, 1000, 1000, 0.25);
  const raw = ['--raw', '--format=float32le', '--rate=48000', '--channels=2'];
  const players = [
    spawn('paplay', ['--property=application.id=org.example.Tune', ...raw, tune], { stdio: 'ignore' }),
    spawn('paplay', ['--property=application.id=org.example.Voice', ...raw, voice], { stdio: 'ignore' }),
  ];
  await sleep(300);

  const env = { ...process.env, NUV_PLATFORM: 'x11' };
  console.log('$ NUV_PLATFORM=x11 nuv-audio-tap --exclude org.example.Voice   (standard input closed 2 s after "ready")');
  const tap = record([bin, '--exclude', 'org.example.Voice'], env);
  const monitor = record(['parec', '--format=float32le', '--rate=48000', '--channels=2', '-d', '@DEFAULT_MONITOR@'], env);
  for (let waited = 0; !tap.stderr().includes('"ready"') && tap.child.exitCode === null && waited < 10000; waited += 50)
    await sleep(50);
  await sleep(2000);
  tap.child.stdin.end();
  const code = await tap.exited;
  monitor.child.kill('SIGTERM');
  await monitor.exited;
  players.forEach((p) => p.kill('SIGTERM'));

  for (const line of tap.stderr().split('\n').filter(Boolean)) console.log(`  stderr: ${line}`);
  console.log(`  exit status ${code}`);
  const trim = (b) => b.subarray(0, b.length - (b.length % (CHANNELS * 4)));
  const pcm = trim(tap.pcm());
  const mon = trim(monitor.pcm());
  const frames = pcm.length / (CHANNELS * 4);
  const file = path.join(out, 'x11-audio-tap.wav');
  fs.writeFileSync(file, Buffer.concat([wavHeader(pcm.length), pcm]));
  console.log(`  ${frames} frames = ${(frames / RATE).toFixed(2)} s written to ${path.relative(process.cwd(), file)}`);
  const from = Math.floor(RATE / 4);
  if (frames < from + RATE || mon.length / (CHANNELS * 4) < from + RATE) {
    console.log('  (too short to analyse)');
    return;
  }
  ['left', 'right'].forEach((name, c) => {
    const peak = peakFrequency(pcm, c, from);
    console.log(`  ${name.padEnd(5)} strongest ${peak.hz} Hz at ${dB(peak.amplitude)};` +
                ` the voice (1000 Hz) ${dB(amplitudeAt(pcm, c, from, 1000))} here,` +
                ` ${dB(amplitudeAt(mon, c, from, 1000))} in the monitor`);
  });
  fs.rmSync(dir, { recursive: true, force: true });
}

async function run(ctx) {
  ctx.section('nuv-audio-tap on a real sound server: one application left out');
  const bin = path.join(ctx.bin, 'nuv-audio-tap');
  if (!fs.existsSync(bin)) {
    console.log(`(skipped: ${bin} is not built)`);
    return;
  }
  if (process.env.NUV_DESKTOP_SESSION) return inside(ctx.out, bin);
  const script = path.join(ctx.root, 'scripts', 'desktop-session.sh');
  const r = spawnSync(script, ['--', process.execPath, __filename, ctx.out, bin], { stdio: 'inherit' });
  if (r.status !== 0) console.log(`(the desktop session ended with status ${r.status})`);
}

module.exports = { run };

if (require.main === module) {
  inside(process.argv[2], process.argv[3]).catch((e) => { console.error(e); process.exit(1); });
}
