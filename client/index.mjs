// ES module entry: the same objects as the CommonJS entry.
import client from './index.js';

export const {
  Helper,
  AudioTap,
  FrameAssembler,
  ClientError,
  HelperError,
  TimeoutError,
  ExitedError,
  CancelledError,
  AbortError,
  StartError,
  defaultTimeoutMs,
  ACTIONS,
  SAMPLE_RATE,
  CHANNELS,
} = client;
export default client;
