// Every marked line is a mistake the types must catch: were one accepted, its marker would be
// unused and the file would not compile.
import { Helper, AudioTap, HelperError, ClientError } from '../../index.js';

async function mistakes(helper: Helper, tap: AudioTap): Promise<void> {
  // @ts-expect-error an event name with a hyphen
  helper.on('user-input', () => {});
  // @ts-expect-error no catch-all event
  helper.on('data', () => {});
  // @ts-expect-error the listener of 'stderr' gets a string
  helper.on('stderr', (text: number) => text);
  // @ts-expect-error 'user_input' carries an event, not a string
  helper.once('user_input', (e: string) => e);
  // @ts-expect-error the tap has no 'data' event; its stream has
  tap.on('data', () => {});
  // @ts-expect-error an unknown key name
  await helper.key({ key: 'enter' });
  // @ts-expect-error an unknown key name in key_down
  await helper.keyDown({ key: 'Shift' });
  // @ts-expect-error an unknown modifier
  await helper.click({ x: 1, y: 2, modifiers: ['command'] });
  // @ts-expect-error a point needs numbers
  await helper.click({ x: '1', y: 2 });
  // @ts-expect-error mouse_down takes both coordinates or neither
  await helper.mouseDown({ x: 1 });
  // @ts-expect-error focus_window needs the window's id
  await helper.focusWindow({});
  // @ts-expect-error a drag needs from and to
  await helper.drag({ x: 1, y: 2 });
  // @ts-expect-error a known command with arguments of the wrong shape
  await helper.request('click', { x: 1 });
  // @ts-expect-error a key name in a raw request is checked too
  await helper.request('key', { key: 'enter' });
  // @ts-expect-error the reply of "windows" has no "displays"
  (await helper.request('windows')).displays;
  // @ts-expect-error a time-out is a number
  await helper.ping({ timeoutMs: '100' });
  // @ts-expect-error a signal is an AbortSignal
  await helper.wait({ ms: 10 }, { signal: new AbortController() });
  // @ts-expect-error no such backend
  await Helper.start({ platform: 'linux' });
  const err = new Error('x') as unknown as HelperError;
  // @ts-expect-error the code is a string, the exit status is exitCode
  const status: number = err.code;
  // @ts-expect-error cmd may be null
  const cmd: string = (err as ClientError).cmd;
  void status;
  void cmd;
}

void mistakes;
