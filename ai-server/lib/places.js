'use strict';
// Where the server keeps things: jobs in the user's cache folder, the token where the connector
// can read it and nobody else can, and the transcriber it runs.

const fs = require('fs');
const os = require('os');
const path = require('path');
const contract = require('./contract');

function xdgFolder(variable, fallback) {
  const value = process.env[variable];
  return value && path.isAbsolute(value) ? value : path.join(os.homedir(), fallback);
}

function jobsFolder() {
  return path.join(xdgFolder('XDG_CACHE_HOME', '.cache'), 'Quillery', 'jobs');
}

function tokenFile() {
  return path.join(xdgFolder('XDG_STATE_HOME', path.join('.local', 'state')), ...contract.tokenFileInStateFolder.split('/'));
}

// Writes the token for the connector: a folder and a file only this user may read, replaced
// whole.
function writeTokenFile(file, token) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const staging = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(staging, `${token}\n`, { mode: 0o600 });
  fs.renameSync(staging, file);
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch (error) {
    return false;
  }
}

// quillery-transcribe: $QUILLERY_TRANSCRIBE, else beside the server in the bundle, else the
// installed program's place, else the name (looked up on PATH when run).
function transcriber(serverFolder) {
  if (process.env.QUILLERY_TRANSCRIBE) return process.env.QUILLERY_TRANSCRIBE;
  const candidates = [
    path.join(serverFolder, '..', 'quillery-transcribe'),
    path.join(serverFolder, '..', '..', 'lib', 'quillery', 'quillery-transcribe'),
  ];
  return candidates.find(isExecutable) || 'quillery-transcribe';
}

module.exports = { jobsFolder, tokenFile, transcriber, writeTokenFile };
