'use strict';
const path = require('path');

// Where the programs are: an explicit path, NUV_BIN_DIR, or the repository's build output.
function binaryPath(name, options = {}) {
  if (options.bin) return options.bin;
  const dir = options.binDir || process.env.NUV_BIN_DIR || path.resolve(__dirname, '..', '..', 'build', 'bin');
  return path.join(dir, name);
}

// The child's environment: the caller's, then `env` (a key set to undefined is removed), then the
// backend when one is named.
function childEnv(options = {}) {
  const env = { ...process.env, ...(options.env || {}) };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  if (options.platform) env.NUV_PLATFORM = options.platform;
  return env;
}

module.exports = { binaryPath, childEnv };
