'use strict';
// Loads the built addon: $NUVLINK_ADDON when set (a private build), else build/bin of the repository.
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const candidates = [process.env.NUVLINK_ADDON, path.join(root, 'build', 'bin', 'nuvlink.node')]
  .filter(Boolean);
const found = candidates.find((p) => fs.existsSync(p));
if (!found) {
  throw new Error(`nuvlink: no built addon at ${candidates.join(' or ')}; run "make build" first`);
}
module.exports = require(found);
