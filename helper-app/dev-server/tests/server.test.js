// node --test helper-app/dev-server/tests
'use strict';

const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const script = path.join(__dirname, '..', 'server.js');

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function startServer(port, env = {}) {
  const child = spawn(process.execPath, [script], { env: { ...process.env, PORT: String(port), ...env } });
  child.stderrText = '';
  child.stderr.on('data', (chunk) => { child.stderrText += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve) => child.stdout.once('data', () => resolve(child)));
}

async function getJSON(port, urlPath) {
  const response = await fetch(`http://127.0.0.1:${port}${urlPath}`);
  return { status: response.status, body: response.status === 200 ? await response.json() : null };
}

test('serves the registry from its file and ends on SIGTERM', async () => {
  const port = await freePort();
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'registry-')), 'registry.json');
  const registry = { bridge: { pid: 42, port: 50000, auto: true }, openSeq: 3, epoch: 'e1', lastBye: null };
  fs.writeFileSync(file, JSON.stringify(registry));
  const server = await startServer(port, { QUILLERY_DEV_REGISTRY: file });
  assert.deepStrictEqual((await getJSON(port, '/api/resolve/bridge')).body, registry);
  assert.strictEqual((await getJSON(port, '/other')).status, 404);
  server.kill('SIGTERM');
  assert.deepStrictEqual(await server.exited, { code: 0, signal: null });
});

test('a taken port prints EADDRINUSE and exits', async () => {
  const port = await freePort();
  const first = await startServer(port);
  const second = spawn(process.execPath, [script], { env: { ...process.env, PORT: String(port) } });
  let stderr = '';
  second.stderr.on('data', (chunk) => { stderr += chunk; });
  const exit = await new Promise((resolve) => second.on('exit', (code) => resolve(code)));
  assert.notStrictEqual(exit, 0);
  assert.match(stderr, /EADDRINUSE/);
  first.kill('SIGTERM');
  await first.exited;
});

test('a registered bridge stands in the registry', async () => {
  const port = await freePort();
  const server = await startServer(port);
  const post = (body) => fetch(`http://127.0.0.1:${port}/api/resolve/bridge`, { method: 'POST', body });
  assert.strictEqual((await post('[1]')).status, 400);
  assert.strictEqual((await getJSON(port, '/api/resolve/bridge')).body.bridge, null);
  assert.strictEqual((await post('{"pid": 812}')).status, 200);
  assert.deepStrictEqual((await getJSON(port, '/api/resolve/bridge')).body.bridge, { pid: 812 });
  server.kill('SIGTERM');
  await server.exited;
});
