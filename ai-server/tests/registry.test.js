'use strict';
// The connector's registration, heartbeat, goodbye and timeout; the panel's request for the
// Resolve panel window.

const assert = require('node:assert');
const test = require('node:test');
const { BridgeRegistry } = require('../lib/registry');
const { request, startServer } = require('./support');

test('registration, heartbeat, goodbye and the panel request over HTTP', async () => {
  const server = await startServer();
  const post = (urlPath, body) => request(server.port, 'POST', urlPath, { body });
  const registry = async () => (await request(server.port, 'GET', '/api/resolve/bridge')).json;

  assert.strictEqual((await post('/api/resolve/bridge', { pid: 812, port: 70000 })).status, 400);
  assert.strictEqual((await post('/api/resolve/bridge', { pid: '812', port: 640 })).status, 400);
  assert.strictEqual((await post('/api/resolve/bridge', { pid: 812, port: 640, auto: true })).status, 200);
  assert.deepStrictEqual((await registry()).bridge, { pid: 812, port: 640, auto: true });

  assert.strictEqual((await post('/api/resolve/heartbeat', { pid: 812 })).status, 200);
  assert.strictEqual((await post('/api/resolve/heartbeat', { pid: 813 })).status, 404);

  const before = await registry();
  assert.strictEqual((await post('/api/resolve/panel', {})).json.openSeq, before.openSeq + 1);
  assert.strictEqual((await registry()).epoch, before.epoch);

  const bye = (await post('/api/resolve/bye', { pid: 812, reason: 'user' })).json;
  assert.strictEqual(bye.bridge, null);
  assert.strictEqual(bye.lastBye.reason, 'user');
  assert.ok(Math.abs(bye.lastBye.at - Date.now()) < 60000);
  await server.stop();
});

test('a connector that stops sending heartbeats is dropped after the timeout', () => {
  let now = 1000;
  const registry = new BridgeRegistry({ now: () => now, timeoutMs: 15000 });
  registry.register({ pid: 812, port: 640 });
  now += 10000;
  registry.heartbeat({ pid: 812 });
  now += 15000;
  assert.deepStrictEqual(registry.snapshot().bridge, { pid: 812, port: 640 });
  now += 1;
  const snapshot = registry.snapshot();
  assert.strictEqual(snapshot.bridge, null);
  assert.deepStrictEqual(snapshot.lastBye, { at: now, reason: 'timeout' });
  assert.throws(() => registry.heartbeat({ pid: 812 }), { status: 404 });
});

test('the goodbye of a replaced connector keeps its successor', () => {
  const registry = new BridgeRegistry({ now: () => 5 });
  registry.register({ pid: 1, port: 640 });
  registry.register({ pid: 2, port: 641 });
  const snapshot = registry.goodbye({ pid: 1, reason: 'updated' });
  assert.deepStrictEqual(snapshot.bridge, { pid: 2, port: 641 });
  assert.deepStrictEqual(snapshot.lastBye, { at: 5, reason: 'updated' });
});
