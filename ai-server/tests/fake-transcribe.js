#!/usr/bin/env node
// Stands in for quillery-transcribe in the job tests: reports progress on standard error and
// writes every output format named after the media into --output-dir, the JSON one a document
// the real program wrote (contracts/fixtures/transcript.json). FAKE_TRANSCRIBE says how it
// behaves: "ok" (default), "fail" (a message and status 1) or "wait" (progress, then waits for
// SIGINT, leaving a partial file behind as a real run would).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const args = process.argv.slice(2);
const valueOf = (name) => args[args.indexOf(name) + 1];
const media = valueOf('--audio');
const folder = valueOf('--output-dir');
const stem = path.parse(media).name;
const mode = process.env.FAKE_TRANSCRIBE || 'ok';
const progress = (stage, fraction) =>
  process.stderr.write(`${JSON.stringify({ progress: { stage, fraction } })}\n`);

progress('recognize', 0);
if (mode === 'fail') {
  process.stderr.write('quillery-transcribe: could not decode the media file\n');
  process.exit(1);
}
if (mode === 'wait') {
  fs.writeFileSync(path.join(folder, `${stem}.json.partial`), '{');
  process.on('SIGINT', () => process.exit(130));
  progress('recognize', 0.5);
  setInterval(() => {}, 1000);
} else {
  progress('recognize', 1);
  progress('align', 1);
  fs.copyFileSync(path.join(__dirname, '..', '..', 'contracts', 'fixtures', 'transcript.json'), path.join(folder, `${stem}.json`));
  for (const format of ['srt', 'vtt', 'txt', 'tsv']) fs.writeFileSync(path.join(folder, `${stem}.${format}`), `${format}\n`);
}
