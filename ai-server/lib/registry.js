'use strict';
// The Resolve bridge registry the helper polls: the registered connector ("bridge"), the count
// of requests for the panel window ("openSeq"), the generation of that count ("epoch") and the
// connector's last goodbye ("lastBye"). A connector that stops sending heartbeats is dropped
// after `timeoutMs`, as if it had said goodbye with "timeout".

const contract = require('./contract');
const { RequestError } = require('./limits');

const DEFAULT_TIMEOUT_MS = contract.silentConnectorDropSeconds * 1000;

function integerIn(value, low, high) {
  return Number.isInteger(value) && value >= low && value <= high;
}

function connectorOf(body) {
  const { pid, port, auto } = body;
  if (!integerIn(pid, 1, 0x7fffffff)) throw new RequestError('badArgument', '"pid" must be a process id');
  if (!integerIn(port, 1, 65535)) throw new RequestError('badArgument', '"port" must be a port number');
  if (auto !== undefined && typeof auto !== 'boolean') {
    throw new RequestError('badArgument', '"auto" must be true or false');
  }
  return auto === undefined ? { pid, port } : { pid, port, auto };
}

class BridgeRegistry {
  constructor({ now = Date.now, timeoutMs = DEFAULT_TIMEOUT_MS, log = () => {} } = {}) {
    this.now = now;
    this.timeoutMs = timeoutMs;
    this.log = log;
    this.bridge = null;
    this.lastSeen = 0;
    this.openSeq = 0;
    this.epoch = String(now());
    this.lastBye = null;
  }

  // What GET /api/resolve/bridge answers.
  snapshot() {
    this.dropIfSilent();
    return { bridge: this.bridge, openSeq: this.openSeq, epoch: this.epoch, lastBye: this.lastBye };
  }

  // The connector as registered now, or null.
  connector() {
    this.dropIfSilent();
    return this.bridge;
  }

  register(body) {
    this.bridge = connectorOf(body);
    this.lastSeen = this.now();
    this.log(`connector registered: pid ${this.bridge.pid} port ${this.bridge.port}`);
    return this.snapshot();
  }

  heartbeat(body) {
    this.dropIfSilent();
    if (!this.bridge || body.pid !== this.bridge.pid) {
      throw new RequestError('notRegistered', 'no connector with that pid is registered; register again');
    }
    this.lastSeen = this.now();
    return { ok: true };
  }

  goodbye(body) {
    const reason = typeof body.reason === 'string' && body.reason !== '' ? body.reason : 'user';
    if (reason.length > 64) throw new RequestError('badArgument', '"reason" is too long');
    if (this.bridge && body.pid === this.bridge.pid) {
      this.bridge = null;
    }
    this.lastBye = { at: this.now(), reason };
    this.log(`connector said goodbye: ${reason}`);
    return this.snapshot();
  }

  // A panel asks for the Resolve panel window.
  requestPanel() {
    this.openSeq += 1;
    return this.snapshot();
  }

  dropIfSilent() {
    if (this.bridge && this.now() - this.lastSeen > this.timeoutMs) {
      this.log(`connector pid ${this.bridge.pid} stopped answering: dropped`);
      this.bridge = null;
      this.lastBye = { at: this.now(), reason: 'timeout' };
    }
  }
}

module.exports = { BridgeRegistry, DEFAULT_TIMEOUT_MS };
