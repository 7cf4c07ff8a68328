// Types of the host-side client for nuv-mac-input and nuv-audio-tap.
/// <reference types="node" />
import { EventEmitter } from 'events';
import { Readable } from 'stream';
import { ChildProcessWithoutNullStreams } from 'child_process';
import { KeyName } from './keys';

export { KeyName };

export type Platform = 'sim' | 'x11' | 'mac';

export interface StartOptions {
  /** Backend of the helpers (NUV_PLATFORM); unset: the environment's, else the real one of this system. */
  platform?: Platform;
  /** Extra environment for the child, over the caller's own (a key set to undefined is removed). */
  env?: Record<string, string | undefined>;
  /** Path of the program; else `binDir`/name, NUV_BIN_DIR/name or the repository's build/bin. */
  bin?: string;
  /** Folder holding the programs (a packaged application's own). */
  binDir?: string;
  /** How long close() or stop() waits for the end before killing the program (default 5000). */
  closeGraceMs?: number;
  /** How long start waits for the ready line (default 10000; 0 or Infinity: no limit). */
  readyTimeoutMs?: number;
  /** Gives the start up: the child is killed and start rejects with AbortError. */
  signal?: AbortSignal;
}

export interface HelperStartOptions extends StartOptions {
  /** Enables test_user_event and test_secure_input (NUV_MAC_INPUT_TEST=1). */
  testCommands?: boolean;
}

export interface CallOptions {
  /** Milliseconds before the call rejects with TimeoutError; default from the arguments; 0 or Infinity: none. */
  timeoutMs?: number;
  /** Gives the call up: it rejects with AbortError (an action already sent is cancelled as a time-out is). */
  signal?: AbortSignal;
}

export interface Rect { x: number; y: number; w: number; h: number; }
export type ModifierName = 'cmd' | 'shift' | 'alt' | 'ctrl' | 'fn';
export type ButtonName = 'left' | 'right' | 'middle';

export interface Reply { id: number; ok: true; }
export interface ActionReply extends Reply { ms: number; }

export interface Permissions { axTrusted: boolean; postEventAccess: boolean; screenCaptureAccess: boolean; }
export interface ReadyEvent extends Permissions { event: 'ready'; version: string; pid: number; }
export interface UserInputEvent { event: 'user_input'; kind: 'key' | 'mouse'; source: string; ago: number; at: number; }
export interface ExitEvent { code: number | null; signal: NodeJS.Signals | null; /** commands whose calls were rejected */ lost: string[]; }
export interface ProcessEnd { code: number | null; signal: NodeJS.Signals | null; }

export interface AppRecord { pid: number; bundleId?: string; name?: string; }
export interface WindowRecord {
  id: number; pid: number; layer: number; alpha: number; bounds: Rect; onScreen: boolean;
  owner?: string; title?: string;
}
export interface DisplayRecord { id: number; bounds: Rect; scale: number; main: boolean; }
export interface TextBox { text: string; confidence: number; x: number; y: number; w: number; h: number; }
export interface AxNode {
  depth: number; parent: number; role?: string; subrole?: string; title?: string; description?: string;
  placeholder?: string; value?: string; frame?: Rect; enabled?: boolean; focused?: true; pid?: number;
}

export interface ScreenshotArgs {
  displayId?: number; rect?: Rect; excludePids?: number[]; width?: number; height?: number;
  cursor?: boolean; quality?: number; thumb?: boolean; ocr?: boolean; ocrAccurate?: boolean;
}
export interface ScreenshotWire extends Reply {
  data: string; mime: 'image/jpeg'; width: number; height: number; rect: Rect; displayId: number;
  timing: { contentMs: number; captureMs: number; encodeMs: number; ocrMs?: number };
  thumb?: string; ocr?: TextBox[];
}
export interface ScreenshotReply extends ScreenshotWire {
  /** `data` decoded: the JPEG file. */
  jpeg: Buffer;
}

export interface PointArgs { x: number; y: number; }
export interface ClickArgs extends PointArgs { button?: ButtonName; count?: 1 | 2 | 3; modifiers?: ModifierName[]; }
export interface DragArgs { from: [number, number]; to: [number, number]; button?: ButtonName; durationMs?: number; modifiers?: ModifierName[]; }
export interface ScrollArgs extends PointArgs { dx?: number; dy?: number; }
export interface KeyArgs { key: KeyName; modifiers?: ModifierName[]; repeat?: number; }
export interface KeyPressArgs { key: KeyName; }
export interface HoldArgs { key: KeyName; ms?: number; }
export interface TypeArgs { text: string; }
export interface WaitArgs { ms?: number; }
/** Where the button goes down or up: both coordinates, or neither (where the pointer is). */
export type ButtonArgs = ({ x: number; y: number } | { x?: never; y?: never }) & { button?: ButtonName };
export interface FocusWindowArgs { windowId: number; }
export interface AxDumpArgs { pid?: number; maxNodes?: number; maxDepth?: number; }

type NoArgs = Record<string, never>;

/** Every command of nuv-mac-input: its arguments and its reply. */
export interface Commands {
  ping: [NoArgs, Reply & Permissions & { version: string; pid: number; macos: string }];
  permissions: [{ prompt?: boolean }, Reply & Permissions];
  frontmost: [NoArgs, Reply & Partial<AppRecord> & { topWindowPid?: number; topWindowId?: number }];
  app: [{ pid: number }, Reply & { app: AppRecord | null }];
  windows: [NoArgs, Reply & { windows: WindowRecord[] }];
  window: [{ windowId: number }, Reply & { window: WindowRecord | null }];
  displays: [NoArgs, Reply & { displays: DisplayRecord[] }];
  cursor: [NoArgs, Reply & { x: number; y: number }];
  keys: [NoArgs, Reply & { keys: KeyName[] }];
  screenshot: [ScreenshotArgs, ScreenshotWire];
  ax_dump: [AxDumpArgs, Reply & { nodes: AxNode[]; ms: number }];
  ax_focused: [NoArgs, Reply & { element: AxNode | Record<string, never> }];
  watch: [{ enabled: boolean }, Reply & { mode?: 'tap' }];
  cancel: [NoArgs, Reply];
  release_all: [NoArgs, Reply];
  test_user_event: [{ kind?: 'key' | 'mouse' }, Reply & { at: number }];
  test_secure_input: [{ enabled: boolean }, Reply & { enabled: boolean; at: number }];
  move: [PointArgs, ActionReply];
  click: [ClickArgs, ActionReply];
  drag: [DragArgs, ActionReply];
  scroll: [ScrollArgs, ActionReply];
  key: [KeyArgs, ActionReply];
  key_down: [KeyPressArgs, ActionReply];
  key_up: [KeyPressArgs, ActionReply];
  hold: [HoldArgs, ActionReply];
  type: [TypeArgs, ActionReply];
  wait: [WaitArgs, ActionReply];
  mouse_down: [ButtonArgs, ActionReply];
  mouse_up: [ButtonArgs, ActionReply];
  focus_window: [FocusWindowArgs, ActionReply];
}
export type CommandName = keyof Commands;
export type ActionName = 'move' | 'click' | 'drag' | 'scroll' | 'key' | 'key_down' | 'key_up' | 'hold' | 'type' | 'wait'
  | 'mouse_down' | 'mouse_up' | 'focus_window';

/** Every failure of a call or of a helper process. */
export class ClientError extends Error {
  /** The command, or the program's name for start-up and the audio tap. */
  readonly cmd: string | null;
  /** The request's id; null when no request was made. */
  readonly id: number | null;
  readonly code: 'NUV_HELPER_ERROR' | 'NUV_TIMEOUT' | 'NUV_EXITED' | 'NUV_CANCELLED' | 'ABORT_ERR' | 'NUV_START_FAILED';
}
/** The helper answered "ok": false (or the tap reported an error); `message` is its text. */
export class HelperError extends ClientError {
  readonly code: 'NUV_HELPER_ERROR';
  readonly reply: { error?: string; message?: string; [k: string]: unknown };
}
export class TimeoutError extends ClientError { readonly code: 'NUV_TIMEOUT'; readonly timeoutMs: number; }
export class ExitedError extends ClientError {
  readonly code: 'NUV_EXITED'; readonly program: string; readonly exitCode: number | null; readonly signal: NodeJS.Signals | null;
}
/** Given up because another call timed out or was aborted (the client then sent "release_all"). */
export class CancelledError extends ClientError { readonly code: 'NUV_CANCELLED'; readonly by: { cmd: string; id: number }; }
/** The call's or the start's AbortSignal fired; `cause` is its reason. */
export class AbortError extends ClientError { readonly code: 'ABORT_ERR'; }
export class StartError extends ClientError {
  readonly code: 'NUV_START_FAILED'; readonly program: string; readonly exitCode: number | null;
  readonly signal: NodeJS.Signals | null; readonly stderr: string;
}

export declare const ACTIONS: ReadonlySet<ActionName>;
export declare function defaultTimeoutMs(cmd: string, args?: Record<string, unknown>): number;

/** The events of a Helper, with their listener arguments. */
export interface HelperEvents {
  user_input: [event: UserInputEvent];
  exit: [event: ExitEvent];
  /** Text the helper wrote on standard error, as it comes. */
  stderr: [text: string];
}

type Listener<M, E extends keyof M> = (...args: M[E] & unknown[]) => void;

/** Listener methods for the events that are the keys of M, each with its listener's arguments. */
interface TypedEvents<M> {
  on<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  once<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  off<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  addListener<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  prependListener<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  prependOnceListener<E extends keyof M>(event: E, listener: Listener<M, E>): this;
  removeListener<E extends keyof M>(event: E, listener: Listener<M, E>): this;
}
/** An EventEmitter with no catch-all listener methods. */
declare const TypedEmitter: new <M>() => Omit<EventEmitter, keyof TypedEvents<unknown>> & TypedEvents<M>;

export declare class Helper extends TypedEmitter<HelperEvents> {
  /** Starts nuv-mac-input and resolves once it said "ready". */
  static start(options?: HelperStartOptions): Promise<Helper>;
  /** The "ready" event of the running process. */
  readonly ready: ReadyEvent | null;
  readonly pid: number | null;
  /** The running process, null once it has ended. */
  readonly child: ChildProcessWithoutNullStreams | null;
  /** The end of what the running process wrote on standard error. */
  readonly stderr: string;
  /** The end of the running (or last) process. */
  readonly exited: Promise<ProcessEnd> | null;
  /** Any command by name, its arguments and reply typed. */
  request<C extends CommandName>(cmd: C, args?: Commands[C][0], options?: CallOptions): Promise<Commands[C][1]>;
  /** A command this client does not know (the helper answers "unknown command ..." to a wrong one). */
  request<C extends string>(cmd: C extends CommandName ? never : C, args?: Record<string, unknown>, options?: CallOptions): Promise<Reply & Record<string, unknown>>;
  /** Ends input; the helper releases everything it holds and exits; killed after `closeGraceMs`. */
  close(): Promise<ProcessEnd>;
  /** Kills the helper at once; it cannot let go of keys or buttons it holds (prefer close()). */
  kill(): Promise<ProcessEnd>;
  [Symbol.asyncDispose](): Promise<void>;
  /** A new helper process, only when asked; overlapping calls share one; the watcher must be armed again. */
  restart(options?: { signal?: AbortSignal }): Promise<ReadyEvent>;

  ping(o?: CallOptions): Promise<Commands['ping'][1]>;
  permissions(args?: Commands['permissions'][0], o?: CallOptions): Promise<Commands['permissions'][1]>;
  frontmost(o?: CallOptions): Promise<Commands['frontmost'][1]>;
  app(args: Commands['app'][0], o?: CallOptions): Promise<Commands['app'][1]>;
  windows(o?: CallOptions): Promise<Commands['windows'][1]>;
  window(args: Commands['window'][0], o?: CallOptions): Promise<Commands['window'][1]>;
  displays(o?: CallOptions): Promise<Commands['displays'][1]>;
  cursor(o?: CallOptions): Promise<Commands['cursor'][1]>;
  keys(o?: CallOptions): Promise<Commands['keys'][1]>;
  screenshot(args?: ScreenshotArgs, o?: CallOptions): Promise<ScreenshotReply>;
  axDump(args?: AxDumpArgs, o?: CallOptions): Promise<Commands['ax_dump'][1]>;
  axFocused(o?: CallOptions): Promise<Commands['ax_focused'][1]>;

  watch(args?: Commands['watch'][0], o?: CallOptions): Promise<Commands['watch'][1]>;
  cancel(o?: CallOptions): Promise<Reply>;
  releaseAll(o?: CallOptions): Promise<Reply>;
  testUserEvent(args?: Commands['test_user_event'][0], o?: CallOptions): Promise<Commands['test_user_event'][1]>;
  testSecureInput(args: Commands['test_secure_input'][0], o?: CallOptions): Promise<Commands['test_secure_input'][1]>;

  move(args: PointArgs, o?: CallOptions): Promise<ActionReply>;
  click(args: ClickArgs, o?: CallOptions): Promise<ActionReply>;
  drag(args: DragArgs, o?: CallOptions): Promise<ActionReply>;
  scroll(args: ScrollArgs, o?: CallOptions): Promise<ActionReply>;
  key(args: KeyArgs, o?: CallOptions): Promise<ActionReply>;
  keyDown(args: KeyPressArgs, o?: CallOptions): Promise<ActionReply>;
  keyUp(args: KeyPressArgs, o?: CallOptions): Promise<ActionReply>;
  hold(args: HoldArgs, o?: CallOptions): Promise<ActionReply>;
  type(args: TypeArgs, o?: CallOptions): Promise<ActionReply>;
  wait(args?: WaitArgs, o?: CallOptions): Promise<ActionReply>;
  /** Ours, beyond the host's vocabulary: a button held down until mouseUp (or any release). */
  mouseDown(args?: ButtonArgs, o?: CallOptions): Promise<ActionReply>;
  mouseUp(args?: ButtonArgs, o?: CallOptions): Promise<ActionReply>;
  /** Ours: brings a window of the window list to the front with the keyboard focus. */
  focusWindow(args: FocusWindowArgs, o?: CallOptions): Promise<ActionReply>;
}

export interface AudioTapOptions extends StartOptions {
  /** Application ids whose audio is left out. */
  exclude?: string[];
}

export declare const SAMPLE_RATE: 48000;
export declare const CHANNELS: 2;

/** Raw PCM chunks to Float32Arrays of whole interleaved stereo frames. */
export declare class FrameAssembler {
  push(chunk: Buffer): Float32Array | null;
}

/** The events of an AudioTap, with their listener arguments. */
export interface AudioTapEvents {
  ready: [];
  /** The tap's own error line (also the stream's error and `tap.error`). */
  error: [err: HelperError];
  exit: [end: ProcessEnd];
}

export declare class AudioTap extends TypedEmitter<AudioTapEvents> {
  /** Starts nuv-audio-tap; resolves once it said ready, rejects with StartError (or AbortError) once it has gone. */
  static start(options?: AudioTapOptions): Promise<AudioTap>;
  /** Object-mode stream of Float32Array chunks, each whole frames (left, right, left, ...); a failure destroys it with the tap's error. */
  readonly stream: Readable & AsyncIterable<Float32Array>;
  /** The tap's own error, once it reported one. */
  readonly error: HelperError | null;
  readonly child: ChildProcessWithoutNullStreams | null;
  /** The end of what the tap wrote on standard error. */
  readonly stderr: string;
  readonly exited: Promise<ProcessEnd>;
  /** Closes standard input; resolves with the end once everything delivered has been read; killed after `closeGraceMs`. */
  stop(): Promise<ProcessEnd>;
  /** Kills the tap at once. */
  kill(): Promise<ProcessEnd>;
  [Symbol.asyncDispose](): Promise<void>;
}
