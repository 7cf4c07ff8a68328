// Types of the ES module entry: the CommonJS entry's exports, also as the default export.
import * as client from './index.js';

export * from './index.js';
export default client;
