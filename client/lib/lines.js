'use strict';
const { StringDecoder } = require('string_decoder');

// Splits a byte stream into lines on the byte 0x0A and decodes each whole line once, so a
// character cut between two chunks stays whole; linear in the bytes however they are chunked.
class LineSplitter {
  constructor(onLine) {
    this.onLine = onLine;
    this.parts = [];  // the bytes of the unfinished line
  }
  push(chunk) {
    let start = 0;
    for (let nl = chunk.indexOf(0x0a); nl !== -1; nl = chunk.indexOf(0x0a, start)) {
      let line = chunk.subarray(start, nl);
      if (this.parts.length) {
        this.parts.push(line);
        line = Buffer.concat(this.parts);
        this.parts = [];
      }
      start = nl + 1;
      if (line.length) this.onLine(line.toString('utf8'));
    }
    if (start < chunk.length) this.parts.push(chunk.subarray(start));
  }
}

// Lines of JSON objects; anything else on a line is skipped.
function jsonLines(onObject) {
  return new LineSplitter((line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg && typeof msg === 'object') onObject(msg);
  });
}

// Text of a byte stream as it comes, a character cut between chunks held back until whole; keeps
// the last `max` characters.
class TextTail {
  constructor(max = 8192) {
    this.max = max;
    this.decoder = new StringDecoder('utf8');
    this.text = '';
  }
  push(chunk) {
    const piece = this.decoder.write(chunk);
    this.text = (this.text + piece).slice(-this.max);
    return piece;
  }
}

module.exports = { LineSplitter, jsonLines, TextTail };
