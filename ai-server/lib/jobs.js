'use strict';
// Transcription jobs: each runs quillery-transcribe on one media file with its progress lines
// on standard error and every output format written into the job's own folder in the user's
// cache. Jobs queue and run `concurrency` at a time; a finished job's record and files stay and
// are listed again after a restart; a cancelled one is stopped with SIGINT and its files go.

const childProcess = require('child_process');
const crypto = require('crypto');
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');
const contract = require('./contract');
const { RequestError, parseJsonWithin } = require('./limits');

const FORMATS = contract.outputFormats;
const FINISHED = contract.finishedJobStates;
const STDERR_TAIL_BYTES = 4096;
const RECORD_FILE = 'job.json';
const MAX_RECORD_BYTES = 64 * 1024;

function checkedMedia(media) {
  if (typeof media !== 'string' || media === '' || !path.isAbsolute(media)) {
    throw new RequestError('badMedia', '"media" must be the absolute path of a media file');
  }
  let status;
  try {
    status = fs.statSync(media);
  } catch (error) {
    throw new RequestError('badMedia', `the media file does not exist: ${media}`);
  }
  if (!status.isFile()) throw new RequestError('badMedia', `the media is not a regular file: ${media}`);
  try {
    fs.accessSync(media, fs.constants.R_OK);
  } catch (error) {
    throw new RequestError('badMedia', `the media file cannot be read: ${media}`);
  }
  return media;
}

// The last line of a child's standard error that is not a progress line.
function lastMessage(tail) {
  const lines = tail.split('\n').map((line) => line.trim()).filter((line) => line !== '');
  return lines.length > 0 ? lines[lines.length - 1] : '';
}

class Job extends EventEmitter {
  constructor({ id, media, createdAt }) {
    super();
    this.id = id;
    this.media = media;
    this.state = 'queued';
    this.stage = null;
    this.fraction = 0;
    this.createdAt = createdAt;
    this.startedAt = null;
    this.stageStartedAt = null;
    this.endedAt = null;
    this.message = '';
    this.formats = [];
    this.child = null;
    this.cancelRequested = false;
  }

  get finished() {
    return FINISHED.includes(this.state);
  }

  view() {
    return {
      id: this.id,
      media: this.media,
      name: path.basename(this.media),
      state: this.state,
      stage: this.stage,
      fraction: this.fraction,
      createdAt: this.createdAt,
      startedAt: this.startedAt,
      stageStartedAt: this.stageStartedAt,
      endedAt: this.endedAt,
      message: this.message,
      formats: this.formats,
    };
  }

  changed() {
    this.emit('change', this.view());
  }
}

class JobQueue {
  constructor({ transcribe, folder, concurrency = 1, now = Date.now, spawn = childProcess.spawn, log = () => {} }) {
    this.transcribe = transcribe;
    this.folder = folder;
    this.concurrency = Math.max(1, concurrency);
    this.now = now;
    this.spawn = spawn;
    this.log = log;
    this.jobs = new Map();
    this.waiting = [];
    this.running = 0;
    this.loadFinished();
  }

  list() {
    return [...this.jobs.values()].map((job) => job.view());
  }

  get(id) {
    const job = this.jobs.get(id);
    if (!job) throw new RequestError('noSuchJob', `no job ${id}`);
    return job;
  }

  add({ media }) {
    const job = new Job({ id: crypto.randomUUID(), media: checkedMedia(media), createdAt: this.now() });
    this.jobs.set(job.id, job);
    this.waiting.push(job);
    this.log(`job ${job.id} queued: ${job.media}`);
    this.startWaiting();
    return job;
  }

  // Cancels a queued or running job; forgets a finished one and removes its files.
  remove(id) {
    const job = this.get(id);
    if (job.state === 'queued') {
      this.waiting = this.waiting.filter((waiting) => waiting !== job);
      this.finish(job, 'cancelled', 'cancelled');
    } else if (job.state === 'running') {
      job.cancelRequested = true;
      job.child.kill('SIGINT');
    } else {
      this.jobs.delete(id);
      fs.rmSync(this.jobFolder(job), { recursive: true, force: true });
    }
    return job.view();
  }

  // The path of one output of a finished job.
  outputFile(id, format) {
    const job = this.get(id);
    if (job.state !== 'done') throw new RequestError('jobNotFinished', `job ${id} has not finished`);
    if (!job.formats.includes(format)) throw new RequestError('noSuchOutput', `job ${id} has no ${format} output`);
    return path.join(this.jobFolder(job), this.outputName(job, format));
  }

  // Stops every running job (the server is ending).
  stopAll() {
    for (const job of this.jobs.values()) {
      if (job.state === 'running') {
        job.cancelRequested = true;
        job.child.kill('SIGINT');
      }
    }
  }

  jobFolder(job) {
    return path.join(this.folder, job.id);
  }

  outputName(job, format) {
    return `${path.parse(job.media).name}.${format}`;
  }

  startWaiting() {
    while (this.running < this.concurrency && this.waiting.length > 0) {
      this.run(this.waiting.shift());
    }
  }

  run(job) {
    this.running += 1;
    const folder = this.jobFolder(job);
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    job.state = 'running';
    job.startedAt = this.now();
    const args = ['transcribe', '--audio', job.media, '--progress', '--output-format', 'all', '--output-dir', folder];
    let tail = '';
    let pending = '';
    try {
      job.child = this.spawn(this.transcribe, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (error) {
      this.finish(job, 'failed', `could not start ${this.transcribe}: ${error.message}`);
      return;
    }
    job.changed();
    job.child.stderr.setEncoding('utf8');
    job.child.stderr.on('data', (text) => {
      pending += text;
      const lines = pending.split('\n');
      pending = lines.pop();
      if (pending.length > STDERR_TAIL_BYTES) pending = pending.slice(-STDERR_TAIL_BYTES);
      for (const line of lines) {
        if (!this.takeProgress(job, line)) {
          tail = (tail + line + '\n').slice(-STDERR_TAIL_BYTES);
        }
      }
    });
    job.child.on('error', (error) => {
      this.finish(job, 'failed', `could not start ${this.transcribe}: ${error.message}`);
    });
    job.child.on('close', (code, signal) => {
      if (job.finished) return;
      if (job.cancelRequested) {
        this.finish(job, 'cancelled', 'cancelled');
      } else if (code === 0) {
        job.formats = FORMATS.filter((format) => fs.existsSync(path.join(folder, this.outputName(job, format))));
        this.finish(job, 'done', '');
      } else {
        const message = lastMessage(tail + pending) || `quillery-transcribe ended with ${signal || `status ${code}`}`;
        this.finish(job, 'failed', message);
      }
    });
  }

  takeProgress(job, line) {
    if (!line.startsWith('{"progress"')) return false;
    let progress;
    try {
      progress = JSON.parse(line).progress;
    } catch (error) {
      return false;
    }
    if (!progress || typeof progress.stage !== 'string' || typeof progress.fraction !== 'number') return false;
    if (progress.stage !== job.stage) {
      job.stage = progress.stage;
      job.stageStartedAt = this.now();
    }
    job.fraction = progress.fraction;
    job.changed();
    return true;
  }

  finish(job, state, message) {
    const wasRunning = job.state === 'running';
    job.state = state;
    job.message = message;
    job.endedAt = this.now();
    job.child = null;
    const folder = this.jobFolder(job);
    if (state === 'done') {
      fs.writeFileSync(path.join(folder, RECORD_FILE), JSON.stringify(job.view()), { mode: 0o600 });
    } else {
      fs.rmSync(folder, { recursive: true, force: true });
    }
    this.log(`job ${job.id} ${state}${message ? `: ${message}` : ''}`);
    job.changed();
    job.emit('end', job.view());
    if (wasRunning) {
      this.running -= 1;
      this.startWaiting();
    }
  }

  // Finished jobs of earlier runs, from their records.
  loadFinished() {
    let entries = [];
    try {
      entries = fs.readdirSync(this.folder, { withFileTypes: true });
    } catch (error) {
      return;
    }
    for (const entry of entries) {
      if (!entry.isDirectory()) continue;
      const recordPath = path.join(this.folder, entry.name, RECORD_FILE);
      try {
        const status = fs.lstatSync(recordPath);
        if (!status.isFile() || status.size > MAX_RECORD_BYTES) continue;
        const record = parseJsonWithin(fs.readFileSync(recordPath, 'utf8'));
        if (record.id !== entry.name || record.state !== 'done' || typeof record.media !== 'string') continue;
        const job = new Job({ id: record.id, media: record.media, createdAt: record.createdAt });
        Object.assign(job, {
          state: 'done',
          startedAt: record.startedAt,
          endedAt: record.endedAt,
          formats: Array.isArray(record.formats) ? record.formats.filter((f) => FORMATS.includes(f)) : [],
        });
        this.jobs.set(job.id, job);
      } catch (error) {
        this.log(`job record ${recordPath} skipped: ${error.message}`);
      }
    }
  }
}

module.exports = { FORMATS, JobQueue };
