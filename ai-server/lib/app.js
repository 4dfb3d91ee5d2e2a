'use strict';
// The server's routes. Every answer is JSON (files and the event stream aside), every error a
// JSON object {"error": words, "code": one of the contract's error codes} with a 4xx or 5xx
// status.

const fs = require('fs');
const contract = require('./contract');
const { Guard } = require('./guard');
const { RequestError, parseJsonWithin, readJsonObject } = require('./limits');
const { callConnector } = require('./connector_client');

const FILE_ROUTE = new RegExp(`^/api/jobs/([0-9a-f-]{36})/files/(${contract.outputFormats.join('|')})$`);
const MAX_DEV_REGISTRY_BYTES = 64 * 1024;

// The registry from the test-only file named by QUILLERY_DEV_REGISTRY, or null.
function devRegistry(file, log) {
  if (!file) return null;
  try {
    const status = fs.statSync(file);
    if (!status.isFile() || status.size > MAX_DEV_REGISTRY_BYTES) throw new Error('not a small regular file');
    return parseJsonWithin(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    log(`registry ${file}: ${error.message}`);
    return null;
  }
}

function createApp({ port, token, registry, jobs, devRegistryFile, log = () => {} }) {
  const guard = new Guard({ port, token });

  function send(response, status, value, headers = {}) {
    const body = JSON.stringify(value);
    response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', ...headers });
    response.end(body);
  }

  function registrySnapshot() {
    const fromFile = devRegistry(devRegistryFile, log);
    const live = registry.snapshot();
    if (!fromFile) return live;
    return live.bridge ? { ...fromFile, bridge: live.bridge } : fromFile;
  }

  async function jobFromRequest(body) {
    if (body.source === 'resolve-timeline') {
      const answer = await callConnector({ connector: registry.connector(), token, operation: 'timelineMedia' });
      return jobs.add({ media: answer.path });
    }
    return jobs.add({ media: body.media });
  }

  function streamEvents(request, response, job, cors) {
    response.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      ...cors,
    });
    const write = (view) => response.write(`event: job\ndata: ${JSON.stringify(view)}\n\n`);
    write(job.view());
    if (job.finished) {
      response.end();
      return;
    }
    const onEnd = () => response.end();
    job.on('change', write);
    job.once('end', onEnd);
    request.on('close', () => {
      job.off('change', write);
      job.off('end', onEnd);
    });
  }

  const routes = [
    ['GET', /^\/api\/health$/, false, async () => ({ ok: true })],
    ['GET', /^\/api\/resolve\/bridge$/, false, async () => registrySnapshot()],
    ['POST', /^\/api\/resolve\/bridge$/, true, async (c) => registry.register(await readJsonObject(c.request))],
    ['POST', /^\/api\/resolve\/heartbeat$/, true, async (c) => registry.heartbeat(await readJsonObject(c.request))],
    ['POST', /^\/api\/resolve\/bye$/, true, async (c) => registry.goodbye(await readJsonObject(c.request))],
    ['POST', /^\/api\/resolve\/panel$/, true, async () => registry.requestPanel()],
    [
      'POST',
      /^\/api\/resolve\/call$/,
      true,
      async (c) => {
        const body = await readJsonObject(c.request);
        const args = body.args === undefined ? {} : body.args;
        if (args === null || typeof args !== 'object' || Array.isArray(args)) {
          throw new RequestError('badArgument', '"args" must be an object');
        }
        return callConnector({ connector: registry.connector(), token, operation: body.operation, args });
      },
    ],
    ['GET', /^\/api\/jobs$/, true, async () => ({ jobs: jobs.list() })],
    ['POST', /^\/api\/jobs$/, true, async (c) => (await jobFromRequest(await readJsonObject(c.request))).view()],
    ['GET', /^\/api\/jobs\/([0-9a-f-]{36})$/, true, async (c) => jobs.get(c.match[1]).view()],
    ['DELETE', /^\/api\/jobs\/([0-9a-f-]{36})$/, true, async (c) => jobs.remove(c.match[1])],
    [
      'GET',
      /^\/api\/jobs\/([0-9a-f-]{36})\/events$/,
      true,
      async (c) => {
        streamEvents(c.request, c.response, jobs.get(c.match[1]), c.cors);
        return undefined;
      },
    ],
    [
      'GET',
      FILE_ROUTE,
      true,
      async (c) => {
        const file = jobs.outputFile(c.match[1], c.match[2]);
        const contents = fs.readFileSync(file);
        c.response.writeHead(200, { 'Content-Type': contract.outputMediaTypes[c.match[2]], ...c.cors });
        c.response.end(contents);
        return undefined;
      },
    ],
  ];

  return async function handle(request, response) {
    // Refusals carry the panel's origin too, so that a panel can read why it was refused.
    const cors = guard.corsHeaders(request);
    try {
      const url = new URL(request.url, 'http://127.0.0.1');
      if (request.method === 'OPTIONS') {
        guard.check(request, url, { needsToken: false });
        response.writeHead(204, cors);
        response.end();
        return;
      }
      const candidates = routes.filter(([, pattern]) => pattern.test(url.pathname));
      if (candidates.length === 0) throw new RequestError('noSuchEndpoint', `no such endpoint: ${url.pathname}`);
      const route = candidates.find(([method]) => method === request.method);
      if (!route) throw new RequestError('methodNotAllowed', `${request.method} is not allowed on ${url.pathname}`);
      const [, pattern, needsToken, serve] = route;
      guard.check(request, url, { needsToken });
      const answer = await serve({ request, response, url, cors, match: url.pathname.match(pattern) });
      if (answer !== undefined) send(response, 200, answer, cors);
    } catch (error) {
      const refusal = error instanceof RequestError ? error : null;
      if (!refusal) log(`internal error: ${error.stack || error.message}`);
      if (response.headersSent) {
        response.destroy();
        return;
      }
      const internal = { status: contract.errorStatuses.internal, code: 'internal', message: 'internal error' };
      const { status, code, message } = refusal || internal;
      send(response, status, { error: message, code }, cors);
    }
  };
}

module.exports = { createApp };
