// ES module entry: the same objects as the CommonJS entry.
import client from './index.js';

export const {
  Helper,
  AudioTap,
  FrameAssembler,
  HelperError,
  TimeoutError,
  ExitedError,
  defaultTimeoutMs,
  ACTIONS,
  SAMPLE_RATE,
  CHANNELS,
} = client;
export default client;
