// Types of the host-side client for nuv-mac-input and nuv-audio-tap.
/// <reference types="node" />
import { EventEmitter } from 'events';
import { Readable } from 'stream';

export type Platform = 'sim' | 'x11' | 'mac';

export interface StartOptions {
  /** Backend of the helpers (NUV_PLATFORM); unset: the real one of this system. */
  platform?: Platform;
  /** Extra environment for the child, over the caller's own. */
  env?: Record<string, string | undefined>;
  /** Path of the program; else `binDir`/name, NUV_BIN_DIR/name or the repository's build/bin. */
  bin?: string;
  binDir?: string;
  /** How long close()/stop() waits before killing the program (default 5000). */
  closeGraceMs?: number;
  /** How long start waits for the ready line (default 10000; 0 or Infinity: no limit). */
  readyTimeoutMs?: number;
}

export interface HelperStartOptions extends StartOptions {
  /** Enables test_user_event and test_secure_input (NUV_MAC_INPUT_TEST=1). */
  testCommands?: boolean;
}

export interface CallOptions {
  /** Milliseconds before the call rejects with TimeoutError; default from the arguments; 0 or Infinity: none. */
  timeoutMs?: number;
}

export interface Rect { x: number; y: number; w: number; h: number; }
export type ModifierName = 'cmd' | 'shift' | 'alt' | 'ctrl' | 'fn';
export type ButtonName = 'left' | 'right' | 'middle';

export interface Reply { id: number; ok: true; }
export interface ActionReply extends Reply { ms: number; }

export interface Permissions { axTrusted: boolean; postEventAccess: boolean; screenCaptureAccess: boolean; }
export interface ReadyEvent extends Permissions { event: 'ready'; version: string; pid: number; }
export interface UserInputEvent { event: 'user_input'; kind: 'key' | 'mouse'; source: string; ago: number; at: number; }
export interface ExitEvent { code: number | null; signal: string | null; /** commands whose calls were rejected */ lost: string[]; }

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
export interface ScreenshotReply extends Reply {
  data: string; mime: 'image/jpeg'; width: number; height: number; rect: Rect; displayId: number;
  timing: { contentMs: number; captureMs: number; encodeMs: number; ocrMs?: number };
  thumb?: string; ocr?: TextBox[];
  /** `data` decoded: the JPEG file. */
  jpeg: Buffer;
}

export interface PointArgs { x: number; y: number; }
export interface ClickArgs extends PointArgs { button?: ButtonName; count?: 1 | 2 | 3; modifiers?: ModifierName[]; }
export interface DragArgs { from: [number, number]; to: [number, number]; button?: ButtonName; durationMs?: number; modifiers?: ModifierName[]; }
export interface ScrollArgs extends PointArgs { dx?: number; dy?: number; }
export interface KeyArgs { key: string; modifiers?: ModifierName[]; repeat?: number; }
export interface KeyPressArgs { key: string; }
export interface HoldArgs { key: string; ms?: number; }
export interface TypeArgs { text: string; }
export interface WaitArgs { ms?: number; }

export class ClientError extends Error { cmd: string | null; id: number | null; code: string; }
export class HelperError extends ClientError { reply: { ok?: false; error?: string; [k: string]: unknown }; }
export class TimeoutError extends ClientError { timeoutMs: number; }
export class ExitedError extends ClientError { program: string; exitCode: number | null; signal: string | null; }
export class CancelledError extends ClientError { by: { cmd: string; id: number }; }
export class AbortError extends ClientError { }
export class StartError extends ClientError { program: string; exitCode: number | null; signal: string | null; stderr: string; }

export declare const ACTIONS: ReadonlySet<string>;
export declare function defaultTimeoutMs(cmd: string, args?: Record<string, unknown>): number;

export declare class Helper extends EventEmitter {
  /** Starts nuv-mac-input and resolves once it said "ready". */
  static start(options?: HelperStartOptions): Promise<Helper>;
  readonly ready: ReadyEvent | null;
  readonly pid: number | null;
  /** Any command by name; prefer the methods below. */
  request<T = Reply>(cmd: string, args?: Record<string, unknown>, options?: CallOptions): Promise<T>;
  /** Ends input; the helper releases everything it holds and exits. */
  close(): Promise<{ code: number | null; signal: string | null }>;
  /** A new helper process, only when asked; the watcher must be armed again afterwards. */
  restart(): Promise<ReadyEvent>;
  /** Kills the helper at once. */
  kill(): Promise<{ code: number | null; signal: string | null }>;

  ping(o?: CallOptions): Promise<Reply & Permissions & { version: string; pid: number; macos: string }>;
  permissions(args?: { prompt?: boolean }, o?: CallOptions): Promise<Reply & Permissions>;
  frontmost(o?: CallOptions): Promise<Reply & Partial<AppRecord> & { topWindowPid?: number; topWindowId?: number }>;
  app(args: { pid: number }, o?: CallOptions): Promise<Reply & { app: AppRecord | null }>;
  windows(o?: CallOptions): Promise<Reply & { windows: WindowRecord[] }>;
  window(args: { windowId: number }, o?: CallOptions): Promise<Reply & { window: WindowRecord | null }>;
  displays(o?: CallOptions): Promise<Reply & { displays: DisplayRecord[] }>;
  cursor(o?: CallOptions): Promise<Reply & { x: number; y: number }>;
  keys(o?: CallOptions): Promise<Reply & { keys: string[] }>;
  screenshot(args?: ScreenshotArgs, o?: CallOptions): Promise<ScreenshotReply>;
  axDump(args?: { pid?: number; maxNodes?: number; maxDepth?: number }, o?: CallOptions): Promise<Reply & { nodes: AxNode[]; ms: number }>;
  axFocused(o?: CallOptions): Promise<Reply & { element: AxNode | Record<string, never> }>;

  watch(args?: { enabled: boolean }, o?: CallOptions): Promise<Reply & { mode?: 'tap' }>;
  cancel(o?: CallOptions): Promise<Reply>;
  releaseAll(o?: CallOptions): Promise<Reply>;
  testUserEvent(args?: { kind?: 'key' | 'mouse' }, o?: CallOptions): Promise<Reply & { at: number }>;
  testSecureInput(args: { enabled: boolean }, o?: CallOptions): Promise<Reply & { enabled: boolean; at: number }>;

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

  on(event: 'user_input', listener: (e: UserInputEvent) => void): this;
  on(event: 'exit', listener: (e: ExitEvent) => void): this;
  on(event: 'stderr', listener: (text: string) => void): this;
  on(event: string, listener: (...args: any[]) => void): this;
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

export declare class AudioTap extends EventEmitter {
  /** Starts nuv-audio-tap; resolves once it said ready, rejects with its error message. */
  static start(options?: AudioTapOptions): Promise<AudioTap>;
  /** Object-mode stream of Float32Array chunks, each whole frames (left, right, left, ...). */
  readonly stream: Readable;
  /** Closes standard input; resolves with the exit once everything delivered has been read. */
  stop(): Promise<{ code: number | null; signal: string | null }>;
  kill(): Promise<{ code: number | null; signal: string | null }>;
  on(event: 'ready', listener: () => void): this;
  on(event: 'error', listener: (err: Error) => void): this;
  on(event: 'exit', listener: (e: { code: number | null; signal: string | null }) => void): this;
  on(event: string, listener: (...args: any[]) => void): this;
}
