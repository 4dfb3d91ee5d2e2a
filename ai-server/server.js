// Quillery's local server: the Resolve bridge registry the helper polls, the connector's
// registration, and the panels' transcription jobs. Node.js built-in modules only.
//
// It listens on 127.0.0.1 at $PORT (9876 by default), ends on SIGTERM (running jobs are
// cancelled), and reports a taken port with "EADDRINUSE" on standard error. The token every
// endpoint but the registry requires comes from $QUILLERY_SERVER_TOKEN (the helper makes one at
// each start), else is made here; it is written where the connector reads it.
'use strict';

const crypto = require('crypto');
const http = require('http');
const { createApp } = require('./lib/app');
const contract = require('./lib/contract');
const { JobQueue } = require('./lib/jobs');
const places = require('./lib/places');
const { BridgeRegistry } = require('./lib/registry');

const port = Number(process.env.PORT || contract.serverPort);
const token = process.env.QUILLERY_SERVER_TOKEN || crypto.randomBytes(32).toString('hex');
const log = (line) => console.log(`${new Date().toISOString()} ${line}`);

places.writeTokenFile(process.env.QUILLERY_TOKEN_FILE || places.tokenFile(), token);

const registry = new BridgeRegistry({ log });
const jobs = new JobQueue({
  transcribe: places.transcriber(__dirname),
  folder: places.jobsFolder(),
  concurrency: Number(process.env.QUILLERY_JOBS_AT_ONCE) || 1,
  log,
});
const app = createApp({ port, token, registry, jobs, devRegistryFile: process.env.QUILLERY_DEV_REGISTRY, log });

const server = http.createServer((request, response) => {
  app(request, response);
});
server.headersTimeout = 10000;
server.requestTimeout = 30000;

server.on('error', (error) => {
  // error.code is "EADDRINUSE" when the port is taken; the helper looks for that text.
  console.error(`server error: ${error.code || ''} ${error.message}`);
  process.exit(1);
});

server.listen(port, '127.0.0.1', () => {
  log(`listening on 127.0.0.1:${port}`);
});

process.on('SIGTERM', () => {
  log('SIGTERM: closing');
  jobs.stopAll();
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 1000).unref();
});
