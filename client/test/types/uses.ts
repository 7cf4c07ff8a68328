// What a host writes, and what the demo uses: all of it must compile under --strict.
import { Helper, AudioTap, ClientError, HelperError, TimeoutError, ExitedError, CancelledError, AbortError, StartError, KeyName } from '../../index.js';

async function host(): Promise<void> {
  const helper = await Helper.start({ platform: 'sim', testCommands: true, closeGraceMs: 1000, signal: AbortSignal.timeout(10000) });
  helper.on('user_input', (e) => console.log(e.kind, e.at.toFixed(1)));
  helper.on('exit', (e) => console.log(e.code, e.signal, e.lost.join()));
  helper.on('stderr', (text) => process.stdout.write(text.trim())).once('exit', (e) => e.lost).removeAllListeners('exit');
  console.log(helper.listenerCount('user_input'), helper instanceof Helper);
  console.log(helper.ready?.version, helper.pid, helper.stderr.length);
  helper.child?.stdin.write('this is not json\n');
  const key: KeyName = 'return';
  await helper.key({ key, modifiers: ['cmd', 'shift'], repeat: 2 });
  await helper.keyDown({ key: 'shift' });
  await helper.click({ x: 1, y: 2, button: 'right', count: 2 }, { timeoutMs: Infinity, signal: new AbortController().signal });
  await helper.drag({ from: [0, 0], to: [10, 10], durationMs: 200 });
  await helper.mouseDown({ x: 5, y: 5, button: 'left' });
  await helper.mouseUp();
  await helper.request('mouse_down', { button: 'right' });
  await helper.focusWindow({ windowId: 7 }).catch(() => null);
  const shot = await helper.screenshot({ ocr: true, width: 320 });
  console.log(shot.jpeg.length, shot.ocr?.[0]?.text, shot.timing.captureMs);
  const { windows } = await helper.windows();
  console.log(windows[0]?.title);
  const keys: KeyName[] = (await helper.request('keys')).keys;
  const reply = await helper.request('wait', { ms: 120 });
  console.log(keys.length, reply.ms);
  const raw = await helper.request('Ping').catch((e: unknown) => (e instanceof HelperError ? e.reply : { error: String(e) }));
  console.log(raw);
  await helper.request('no_such_command', { anything: 1 }).catch((e: unknown) => {
    if (e instanceof ClientError) console.log(e.cmd, e.id, e.code);
    if (e instanceof TimeoutError) console.log(e.timeoutMs);
    if (e instanceof ExitedError) console.log(e.exitCode, e.signal);
    if (e instanceof CancelledError) console.log(e.by.cmd, e.by.id);
    if (e instanceof AbortError) console.log(e.cause);
    if (e instanceof StartError) console.log(e.stderr);
  });
  const end = await helper.close();
  console.log(end.code, await helper.exited);
  await helper.restart();
  await helper.kill();
  await helper[Symbol.asyncDispose]();

  const tap = await AudioTap.start({ exclude: ['com.example.voice'], readyTimeoutMs: 5000 });
  tap.on('error', (err) => console.log(err.message, tap.error?.message));
  tap.on('exit', ({ code }) => console.log(code));
  for await (const frames of tap.stream) console.log(frames.length / 2);
  console.log(tap.stderr, tap.child?.pid, (await tap.exited).code, (await tap.stop()).signal);
}

void host;
