'use strict';
// Splits a byte stream into text lines; a line is handed on only once its line feed has arrived.
class LineSplitter {
  constructor(onLine) {
    this.onLine = onLine;
    this.rest = '';
  }
  push(chunk) {
    const text = this.rest + chunk.toString('utf8');
    const lines = text.split('\n');
    this.rest = lines.pop();
    for (const line of lines) if (line.length) this.onLine(line);
  }
}

module.exports = { LineSplitter };
