'use strict';
// What the server's tests share: a free port, a server started as the helper starts it, and
// requests that carry the token and a loopback Host unless told otherwise.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { after } = require('node:test');

const serverScript = path.join(__dirname, '..', 'server.js');
const TOKEN = 'test-token-0123456789';

// A failed assertion must not leave a server behind to keep the test file running.
const running = new Set();
after(() => {
  for (const child of running) child.kill('SIGKILL');
});

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function scratchFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts the server; resolves once it listens. `home` holds its cache and state folders.
async function startServer(env = {}) {
  const port = await freePort();
  const home = scratchFolder('ai-server-');
  const child = spawn(process.execPath, [serverScript], {
    env: {
      ...process.env,
      PORT: String(port),
      QUILLERY_SERVER_TOKEN: TOKEN,
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_STATE_HOME: path.join(home, 'state'),
      ...env,
    },
  });
  child.port = port;
  child.home = home;
  child.stdoutText = '';
  child.stderrText = '';
  child.stderr.on('data', (chunk) => {
    child.stderrText += chunk;
  });
  running.add(child);
  child.exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    }),
  );
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      child.stdoutText += chunk;
      if (child.stdoutText.includes('listening')) resolve();
    });
    child.once('exit', () => reject(new Error(`server ended: ${child.stderrText}`)));
  });
  child.stop = async () => {
    child.kill('SIGTERM');
    return child.exited;
  };
  return child;
}

// One request; `headers` replace the defaults (a loopback Host, the token).
function request(port, method, urlPath, { body, headers = {}, token = TOKEN } = {}) {
  const text = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  const sent = { Host: `127.0.0.1:${port}`, ...(token ? { Authorization: `Bearer ${token}` } : {}), ...headers };
  if (text !== undefined) sent['Content-Length'] = Buffer.byteLength(text);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers: sent }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const raw = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try {
          json = JSON.parse(raw);
        } catch (error) {
          json = null;
        }
        resolve({ status: response.statusCode, headers: response.headers, raw, json });
      });
    });
    req.on('error', reject);
    req.end(text);
  });
}

// Server-Sent Events of one job until the stream ends (or `until` says enough).
function jobEvents(port, id, until = () => false) {
  return new Promise((resolve, reject) => {
    const events = [];
    const req = http.get(
      { host: '127.0.0.1', port, path: `/api/jobs/${id}/events?token=${TOKEN}`, headers: { Host: `127.0.0.1:${port}` } },
      (response) => {
        let pending = '';
        response.setEncoding('utf8');
        response.on('data', (text) => {
          pending += text;
          const blocks = pending.split('\n\n');
          pending = blocks.pop();
          for (const block of blocks) {
            const data = block.split('\n').find((line) => line.startsWith('data: '));
            if (data) events.push(JSON.parse(data.slice(6)));
            if (until(events[events.length - 1])) {
              req.destroy();
              resolve(events);
              return;
            }
          }
        });
        response.on('end', () => resolve(events));
      },
    );
    req.on('error', (error) => (error.code === 'ECONNRESET' ? resolve(events) : reject(error)));
  });
}

module.exports = { TOKEN, freePort, jobEvents, request, scratchFolder, serverScript, startServer };
