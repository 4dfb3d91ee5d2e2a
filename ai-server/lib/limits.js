'use strict';
// Limits on what a peer may send: a body's size and a JSON document's nesting depth. The depth
// is counted before parsing, so a hostile document never reaches a recursive parse or copy.
// A refusal is a RequestError: one of the contract's error codes, which gives its status, and
// words for a person.

const contract = require('./contract');

const MAX_BODY_BYTES = contract.maxBodyBytes;
const MAX_JSON_DEPTH = contract.maxJsonDepth;

class RequestError extends Error {
  constructor(code, message) {
    super(message);
    if (!Object.hasOwn(contract.errorStatuses, code)) throw new Error(`no error code "${code}"`);
    this.code = code;
    this.status = contract.errorStatuses[code];
  }
}

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted;
// limit + 1 once the limit is passed.
function jsonNestingDepth(text, limit = MAX_JSON_DEPTH) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  let escaped = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (escaped) escaped = false;
      else if (c === 0x5c) escaped = true;
      else if (c === 0x22) inString = false;
      continue;
    }
    if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > deepest) {
        deepest = depth;
        if (deepest > limit) return limit + 1;
      }
    } else if ((c === 0x5d || c === 0x7d) && depth > 0) {
      depth -= 1;
    }
  }
  return deepest;
}

// `text` parsed when it is JSON within the depth limit; throws a RequestError (400) otherwise.
function parseJsonWithin(text, limit = MAX_JSON_DEPTH) {
  if (jsonNestingDepth(text, limit) > limit) {
    throw new RequestError('tooDeep', `the request body nests deeper than ${limit} levels`);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new RequestError('notJson', `the request body is not JSON: ${error.message}`);
  }
}

// The request's body as text, refused with 413 past `limit` bytes (the rest is not read).
function readBody(request, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const declared = Number(request.headers['content-length']);
    if (Number.isFinite(declared) && declared > limit) {
      reject(new RequestError('tooLarge', `the request body is larger than ${limit} bytes`));
      request.resume();
      return;
    }
    const chunks = [];
    let size = 0;
    let refused = false;
    request.on('data', (chunk) => {
      if (refused) return;
      size += chunk.length;
      if (size > limit) {
        refused = true;
        reject(new RequestError('tooLarge', `the request body is larger than ${limit} bytes`));
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => {
      if (!refused) resolve(Buffer.concat(chunks).toString('utf8'));
    });
    request.on('error', (error) => {
      if (!refused) reject(error);
    });
  });
}

// The body parsed as one JSON object (an empty body is an empty object).
async function readJsonObject(request) {
  const text = await readBody(request);
  if (text.trim() === '') return {};
  const value = parseJsonWithin(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new RequestError('notAnObject', 'the request body must be a JSON object');
  }
  return value;
}

module.exports = {
  MAX_BODY_BYTES,
  MAX_JSON_DEPTH,
  RequestError,
  jsonNestingDepth,
  parseJsonWithin,
  readBody,
  readJsonObject,
};
