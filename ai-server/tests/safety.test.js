'use strict';
// Every refusal: a rebound Host, a web Origin, a missing or wrong token, bodies too large or too
// deep, media that is not a readable regular file; errors are JSON with a 4xx status and the
// contract's code for it.

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { jsonNestingDepth } = require('../lib/limits');
const { request, scratchFolder, startServer } = require('./support');

test('requests that must not be served are refused with a JSON error', async () => {
  const server = await startServer();
  const { port } = server;
  const folder = scratchFolder('media-');
  const deep = '['.repeat(200000) + ']'.repeat(200000);
  const cases = [
    ['rebound host', 'GET', '/api/resolve/bridge', { headers: { Host: `attacker.example:${port}` } }, 403, 'foreignHost'],
    ['other port', 'GET', '/api/resolve/bridge', { headers: { Host: `127.0.0.1:${port + 1}` } }, 403, 'foreignHost'],
    ['web origin', 'GET', '/api/jobs', { headers: { Origin: 'https://attacker.example' } }, 403, 'webOrigin'],
    ['web origin, registry', 'GET', '/api/resolve/bridge', { headers: { Origin: 'http://localhost:8080' } }, 403, 'webOrigin'],
    ['no token', 'GET', '/api/jobs', { token: null }, 401, 'badToken'],
    ['wrong token', 'GET', '/api/jobs', { token: 'guess' }, 401, 'badToken'],
    ['registration without a token', 'POST', '/api/resolve/bridge', { token: null, body: { pid: 1, port: 2 } }, 401, 'badToken'],
    ['too large', 'POST', '/api/jobs', { body: `{"media":"${'a'.repeat(2 * 1024 * 1024)}"}` }, 413, 'tooLarge'],
    ['too deep', 'POST', '/api/resolve/bridge', { body: deep }, 400, 'tooDeep'],
    ['not an object', 'POST', '/api/jobs', { body: '[1]' }, 400, 'notAnObject'],
    ['not JSON', 'POST', '/api/jobs', { body: '{' }, 400, 'notJson'],
    ['relative media', 'POST', '/api/jobs', { body: { media: 'samples/a.wav' } }, 400, 'badMedia'],
    ['missing media', 'POST', '/api/jobs', { body: { media: path.join(folder, 'missing.wav') } }, 400, 'badMedia'],
    ['media is a folder', 'POST', '/api/jobs', { body: { media: folder } }, 400, 'badMedia'],
    ['media is /dev/zero', 'POST', '/api/jobs', { body: { media: '/dev/zero' } }, 400, 'badMedia'],
    ['unknown job', 'GET', '/api/jobs/00000000-0000-0000-0000-000000000000', {}, 404, 'noSuchJob'],
    ['unknown endpoint', 'GET', '/api/nothing', {}, 404, 'noSuchEndpoint'],
    ['wrong method', 'PUT', '/api/jobs', {}, 405, 'methodNotAllowed'],
    ['no connector', 'POST', '/api/resolve/call', { body: { operation: 'timecode' } }, 503, 'connectorAbsent'],
    ['unknown operation', 'POST', '/api/resolve/call', { body: { operation: 'quit' } }, 400, 'unknownOperation'],
    ['args not an object', 'POST', '/api/resolve/call', { body: { operation: 'timecode', args: [] } }, 400, 'badArgument'],
    ['stranger heartbeat', 'POST', '/api/resolve/heartbeat', { body: { pid: 4 } }, 404, 'notRegistered'],
  ];
  for (const [name, method, urlPath, options, status, code] of cases) {
    const answer = await request(port, method, urlPath, options);
    assert.strictEqual(answer.status, status, `${name}: ${answer.raw.slice(0, 200)}`);
    assert.strictEqual(typeof answer.json?.error, 'string', name);
    assert.strictEqual(answer.json.code, code, name);
    assert.strictEqual(answer.headers['access-control-allow-origin'], undefined, name);
  }
  // The server is still up after all of it.
  assert.strictEqual((await request(port, 'GET', '/api/resolve/bridge')).status, 200);
  await server.stop();
});

test('a panel page is answered with its own origin, never "*"', async () => {
  const server = await startServer();
  for (const origin of ['null', 'quillery-panel://panel']) {
    const preflight = await request(server.port, 'OPTIONS', '/api/jobs', {
      token: null,
      headers: { Origin: origin, 'Access-Control-Request-Headers': 'authorization' },
    });
    assert.strictEqual(preflight.status, 204);
    assert.strictEqual(preflight.headers['access-control-allow-origin'], origin);
    const answer = await request(server.port, 'GET', '/api/jobs', { headers: { Origin: origin } });
    assert.strictEqual(answer.status, 200);
    assert.strictEqual(answer.headers['access-control-allow-origin'], origin);
    // A refusal too, or the page could not read why it was refused.
    for (const [path, options, status] of [
      ['/api/jobs', { token: 'stale' }, 401],
      ['/api/nothing', {}, 404],
    ]) {
      const refused = await request(server.port, 'GET', path, { ...options, headers: { Origin: origin } });
      assert.strictEqual(refused.status, status);
      assert.strictEqual(refused.headers['access-control-allow-origin'], origin, `${path} ${status}`);
    }
  }
  await server.stop();
});

test('nesting is counted outside strings only', () => {
  assert.strictEqual(jsonNestingDepth('{"a":"[[[[","b":[{}]}'), 3);
  assert.strictEqual(jsonNestingDepth('["\\"[[",[]]'), 2);
  assert.strictEqual(jsonNestingDepth('['.repeat(100), 64), 65);
});
