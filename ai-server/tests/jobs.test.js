'use strict';
// Jobs from the panel's side: start, progress as events, the outputs, a failure in words,
// cancel, the queue, a reload that re-attaches, finished jobs listed after a restart, and one
// real run of quillery-transcribe on the bundled sample when the build names it.

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { jobEvents, request, scratchFolder, startServer } = require('./support');

const fake = path.join(__dirname, 'fake-transcribe.js');
const media = path.join(scratchFolder('media-'), 'interview.wav');
fs.writeFileSync(media, 'RIFF');

async function startJob(server) {
  const answer = await request(server.port, 'POST', '/api/jobs', { body: { media } });
  assert.strictEqual(answer.status, 200, answer.raw);
  return answer.json;
}

test('a job runs to the end with its progress streamed and its outputs served', async () => {
  const server = await startServer({ QUILLERY_TRANSCRIBE: fake });
  const job = await startJob(server);
  const events = await jobEvents(server.port, job.id);
  const last = events[events.length - 1];
  assert.strictEqual(last.state, 'done');
  assert.deepStrictEqual(last.formats, ['json', 'srt', 'vtt', 'txt', 'tsv']);
  assert.ok(events.some((event) => event.stage === 'recognize'));
  const transcript = await request(server.port, 'GET', `/api/jobs/${job.id}/files/json`);
  assert.strictEqual(transcript.json.segments[0].text, 'He was not an ill-disposed young man.');
  const srt = await request(server.port, 'GET', `/api/jobs/${job.id}/files/srt`);
  assert.match(srt.headers['content-type'], /subrip/);
  const folder = path.join(server.home, 'cache', 'Quillery', 'jobs', job.id);
  assert.ok(fs.existsSync(path.join(folder, 'interview.srt')));
  await server.stop();

  // Finished jobs are listed again by the next server, and can be forgotten.
  const next = await startServer({ QUILLERY_TRANSCRIBE: fake, XDG_CACHE_HOME: path.join(server.home, 'cache') });
  const listed = (await request(next.port, 'GET', '/api/jobs')).json.jobs;
  assert.deepStrictEqual(listed.map((j) => [j.id, j.state]), [[job.id, 'done']]);
  assert.strictEqual((await request(next.port, 'DELETE', `/api/jobs/${job.id}`)).status, 200);
  assert.ok(!fs.existsSync(folder));
  await next.stop();
});

test('a failed run says why in words and leaves no files', async () => {
  const server = await startServer({ QUILLERY_TRANSCRIBE: fake, FAKE_TRANSCRIBE: 'fail' });
  const job = await startJob(server);
  const events = await jobEvents(server.port, job.id);
  assert.strictEqual(events.at(-1).state, 'failed');
  assert.strictEqual(events.at(-1).message, 'quillery-transcribe: could not decode the media file');
  assert.ok(!fs.existsSync(path.join(server.home, 'cache', 'Quillery', 'jobs', job.id)));
  await server.stop();
});

test('jobs queue one at a time, a reload re-attaches, and cancel stops the run and its files', async () => {
  const server = await startServer({ QUILLERY_TRANSCRIBE: fake, FAKE_TRANSCRIBE: 'wait' });
  const first = await startJob(server);
  const second = await startJob(server);
  // The first reaches its waiting point; the panel goes away and comes back.
  await jobEvents(server.port, first.id, (event) => event.fraction === 0.5);
  const again = (await request(server.port, 'GET', `/api/jobs/${first.id}`)).json;
  assert.strictEqual(again.state, 'running');
  assert.strictEqual((await request(server.port, 'GET', `/api/jobs/${second.id}`)).json.state, 'queued');
  const folder = path.join(server.home, 'cache', 'Quillery', 'jobs', first.id);
  assert.ok(fs.existsSync(path.join(folder, 'interview.json.partial')));

  const ended = jobEvents(server.port, first.id);
  assert.strictEqual((await request(server.port, 'DELETE', `/api/jobs/${first.id}`)).status, 200);
  assert.strictEqual((await ended).at(-1).state, 'cancelled');
  assert.ok(!fs.existsSync(folder));
  // The queued one starts in its place; cancelling it while queued never runs it.
  await jobEvents(server.port, second.id, (event) => event.state === 'running');
  await request(server.port, 'DELETE', `/api/jobs/${second.id}`);
  assert.strictEqual((await jobEvents(server.port, second.id)).at(-1).state, 'cancelled');
  await server.stop();
});

test('the real transcriber on the bundled sample', { skip: !process.env.QUILLERY_TRANSCRIBE_FOR_TESTS }, async () => {
  const sample = path.join(__dirname, '..', '..', 'samples', 'sense-and-sensibility.wav');
  // The user's own cache, where the recogniser's model is installed; the job is forgotten after.
  const cache = process.env.XDG_CACHE_HOME || path.join(require('node:os').homedir(), '.cache');
  const server = await startServer({
    QUILLERY_TRANSCRIBE: process.env.QUILLERY_TRANSCRIBE_FOR_TESTS,
    XDG_CACHE_HOME: cache,
  });
  const job = (await request(server.port, 'POST', '/api/jobs', { body: { media: sample } })).json;
  const events = await jobEvents(server.port, job.id);
  assert.strictEqual(events.at(-1).state, 'done', events.at(-1).message);
  assert.ok(events.some((event) => event.stage === 'align'));
  const transcript = (await request(server.port, 'GET', `/api/jobs/${job.id}/files/json`)).json;
  assert.match(JSON.stringify(transcript), /leisure/i);
  const srt = (await request(server.port, 'GET', `/api/jobs/${job.id}/files/srt`)).raw;
  assert.match(srt, /^1\r?\n00:00:\d\d,\d{3} --> /);
  assert.strictEqual((await request(server.port, 'DELETE', `/api/jobs/${job.id}`)).status, 200);
  await server.stop();
});
