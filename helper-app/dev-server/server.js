// A stand-in for the product's local server, for development runs and tests. It honours what the
// helper relies on: it listens on 127.0.0.1 at $PORT, ends on SIGTERM, reports a taken port with
// "EADDRINUSE" on standard error, and serves GET /api/resolve/bridge with a registry. The registry
// is read from the JSON file named by QUILLERY_DEV_REGISTRY on every request, when it is set. A
// stand-in connector registers its bridge with POST /api/resolve/bridge (a JSON object), which
// then stands in the registry's "bridge" until the server ends.
'use strict';

const fs = require('fs');
const http = require('http');

const port = Number(process.env.PORT || 9876);
const registryFile = process.env.QUILLERY_DEV_REGISTRY;
const startedAt = String(Date.now());
let registeredBridge = null;

function registry() {
  if (registryFile) {
    try {
      return JSON.parse(fs.readFileSync(registryFile, 'utf8'));
    } catch (error) {
      console.error(`registry ${registryFile}: ${error.message}`);
    }
  }
  return { bridge: null, openSeq: 0, epoch: startedAt, lastBye: null };
}

function withRegisteredBridge(registry) {
  return registeredBridge ? { ...registry, bridge: registeredBridge } : registry;
}

function register(request, response) {
  let body = '';
  request.setEncoding('utf8');
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => {
    let bridge = null;
    try {
      bridge = JSON.parse(body);
    } catch (error) {
      bridge = null;
    }
    if (!bridge || typeof bridge !== 'object' || Array.isArray(bridge)) {
      response.writeHead(400, { 'Content-Type': 'text/plain' });
      response.end('a bridge is a JSON object\n');
      return;
    }
    registeredBridge = bridge;
    console.log(`bridge registered: ${JSON.stringify(bridge)}`);
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end('{"ok":true}');
  });
}

const server = http.createServer((request, response) => {
  if (request.method === 'GET' && request.url === '/api/resolve/bridge') {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(withRegisteredBridge(registry())));
    return;
  }
  if (request.method === 'POST' && request.url === '/api/resolve/bridge') {
    register(request, response);
    return;
  }
  response.writeHead(404, { 'Content-Type': 'text/plain' });
  response.end('not found\n');
});

server.on('error', (error) => {
  // error.code is "EADDRINUSE" when the port is taken; the helper looks for that text.
  console.error(`server error: ${error.code || ''} ${error.message}`);
  process.exit(1);
});

server.listen(port, '127.0.0.1', () => {
  console.log(`dev server listening on 127.0.0.1:${port}`);
});

process.on('SIGTERM', () => {
  console.log('SIGTERM: closing');
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 500).unref();
});
