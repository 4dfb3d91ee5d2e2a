'use strict';
// What the server agrees on with the Resolve connector and the C++ programs (the connector's
// operations, the output formats, job states, progress stages, limits, places, timings, error
// codes), read from the one contract file: two folders up, in the source tree and in the
// helper's bundle alike.

const fs = require('fs');
const path = require('path');

const CONTRACT_FILE = path.join(__dirname, '..', '..', 'contracts', 'local-server.json');

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

module.exports = deepFreeze(JSON.parse(fs.readFileSync(CONTRACT_FILE, 'utf8')));
