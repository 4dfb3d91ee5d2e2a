'use strict';
// What the helper relies on: loopback at $PORT, the registry, SIGTERM, "EADDRINUSE".

const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { request, scratchFolder, serverScript, startServer } = require('./support');

test('serves the registry without a token and ends on SIGTERM', async () => {
  const server = await startServer();
  const answer = await request(server.port, 'GET', '/api/resolve/bridge', { token: null });
  assert.strictEqual(answer.status, 200);
  assert.deepStrictEqual(Object.keys(answer.json).sort(), ['bridge', 'epoch', 'lastBye', 'openSeq']);
  assert.strictEqual(answer.json.bridge, null);
  assert.strictEqual(answer.json.openSeq, 0);
  assert.strictEqual(typeof answer.json.epoch, 'string');
  assert.deepStrictEqual(await server.stop(), { code: 0, signal: null });
});

test('a taken port prints EADDRINUSE and exits', async () => {
  const first = await startServer();
  const second = spawn(process.execPath, [serverScript], {
    env: { ...process.env, PORT: String(first.port), XDG_STATE_HOME: first.home },
  });
  let stderr = '';
  second.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const code = await new Promise((resolve) => second.on('exit', resolve));
  assert.notStrictEqual(code, 0);
  assert.match(stderr, /EADDRINUSE/);
  await first.stop();
});

test('the token is written for the connector, readable by this user only', async () => {
  const server = await startServer();
  const file = path.join(server.home, 'state', 'Quillery', 'server-token');
  assert.strictEqual(fs.readFileSync(file, 'utf8').trim(), 'test-token-0123456789');
  assert.strictEqual(fs.statSync(file).mode & 0o777, 0o600);
  assert.strictEqual(fs.statSync(path.dirname(file)).mode & 0o777, 0o700);
  await server.stop();
});

test('a test-only registry file stands in the registry when named, and a live bridge over it', async () => {
  const file = path.join(scratchFolder('registry-'), 'registry.json');
  const registry = { bridge: null, openSeq: 3, epoch: 'e1', lastBye: null };
  fs.writeFileSync(file, JSON.stringify(registry));
  const server = await startServer({ QUILLERY_DEV_REGISTRY: file });
  assert.deepStrictEqual((await request(server.port, 'GET', '/api/resolve/bridge')).json, registry);
  await request(server.port, 'POST', '/api/resolve/bridge', { body: { pid: 812, port: 640 } });
  const answer = (await request(server.port, 'GET', '/api/resolve/bridge')).json;
  assert.deepStrictEqual(answer, { ...registry, bridge: { pid: 812, port: 640 } });
  await server.stop();
});
