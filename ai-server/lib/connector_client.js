'use strict';
// Calls into the Resolve connector: it listens on loopback at the port it registered and
// carries out one operation per POST /call, checking the same token.

// The operations (the contract's): project (current project, timeline, frame rate, start
// timecode), timecode (the playhead's), setTimecode { timecode }, addMarker { frame, name, note,
// color }, timelineMedia (the media file of the current timeline's first video clip) and
// importSubtitles { path } (into the media pool and onto a subtitle track).

const http = require('http');
const contract = require('./contract');
const { MAX_BODY_BYTES, RequestError, parseJsonWithin } = require('./limits');

const OPERATIONS = new Set(contract.connectorOperations);
const CALL_TIMEOUT_MS = 10000;

function callConnector({ connector, token, operation, args = {}, timeoutMs = CALL_TIMEOUT_MS }) {
  if (!OPERATIONS.has(operation)) {
    return Promise.reject(new RequestError('unknownOperation', `"${operation}" is not a connector operation`));
  }
  if (!connector) {
    return Promise.reject(
      new RequestError(
        'connectorAbsent',
        'the Resolve connector is not connected: open Workspace › Scripts › Quillery in Resolve',
      ),
    );
  }
  const body = JSON.stringify({ operation, args });
  return new Promise((resolve, reject) => {
    const request = http.request(
      {
        host: '127.0.0.1',
        port: connector.port,
        path: '/call',
        method: 'POST',
        timeout: timeoutMs,
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
          Authorization: `Bearer ${token}`,
        },
      },
      (response) => {
        const chunks = [];
        let size = 0;
        response.on('data', (chunk) => {
          size += chunk.length;
          if (size > MAX_BODY_BYTES) {
            request.destroy(new RequestError('connectorBadAnswer', 'the connector answered with too much'));
            return;
          }
          chunks.push(chunk);
        });
        response.on('end', () => {
          let answer;
          try {
            answer = parseJsonWithin(Buffer.concat(chunks).toString('utf8'));
          } catch (error) {
            reject(new RequestError('connectorBadAnswer', 'the connector answered with something that is not JSON'));
            return;
          }
          if (response.statusCode !== 200) {
            const message = answer && typeof answer.error === 'string' ? answer.error : `status ${response.statusCode}`;
            reject(new RequestError('connectorRefused', `Resolve could not do that: ${message}`));
            return;
          }
          resolve(answer);
        });
      },
    );
    request.on('timeout', () => request.destroy(new RequestError('connectorTimeout', 'the Resolve connector did not answer in time')));
    request.on('error', (error) => {
      reject(error instanceof RequestError ? error : new RequestError('connectorUnreachable', `the Resolve connector cannot be reached: ${error.message}`));
    });
    request.end(body);
  });
}

module.exports = { OPERATIONS, callConnector };
