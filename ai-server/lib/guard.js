'use strict';
// Who may talk to the server. It listens on loopback only, yet any web page the user opens can
// send requests to loopback: such requests are refused by their Host (a rebound DNS name) or
// their Origin (http: or https:), and everything but the registry needs the token the helper
// hands out at each start. The panels' pages are not web pages (file or the panel's own scheme)
// and are answered with their own origin, never with "*".

const crypto = require('crypto');
const { RequestError } = require('./limits');

const LOOPBACK_NAMES = ['127.0.0.1', 'localhost', '[::1]'];

function isLoopbackHost(host, port) {
  if (typeof host !== 'string') return false;
  const lowered = host.toLowerCase();
  return LOOPBACK_NAMES.some((name) => lowered === name || lowered === `${name}:${port}`);
}

function isWebOrigin(origin) {
  return typeof origin === 'string' && /^https?:/i.test(origin.trim());
}

function sameText(a, b) {
  const left = Buffer.from(String(a));
  const right = Buffer.from(String(b));
  return left.length === right.length && crypto.timingSafeEqual(left, right);
}

// The token a request carries: "Authorization: Bearer …", or ?token=… where a header cannot be
// set (an EventSource).
function presentedToken(request, url) {
  const header = request.headers.authorization;
  if (typeof header === 'string' && header.startsWith('Bearer ')) return header.slice(7).trim();
  return url.searchParams.get('token');
}

class Guard {
  constructor({ port, token }) {
    this.port = port;
    this.token = token;
  }

  // Throws a RequestError for a request that must not be served.
  check(request, url, { needsToken }) {
    if (!isLoopbackHost(request.headers.host, this.port)) {
      throw new RequestError('foreignHost', 'requests must name the loopback address and port as their Host');
    }
    if (isWebOrigin(request.headers.origin)) {
      throw new RequestError('webOrigin', 'requests from web pages are refused');
    }
    if (needsToken) {
      const token = presentedToken(request, url);
      if (!token || !sameText(token, this.token)) {
        throw new RequestError('badToken', 'a valid token is required');
      }
    }
  }

  // Headers that let a panel page (an origin that is not on the web) read the answer.
  corsHeaders(request) {
    const origin = request.headers.origin;
    if (typeof origin !== 'string' || isWebOrigin(origin)) return {};
    return {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Methods': 'GET, POST, DELETE',
      'Access-Control-Allow-Headers': 'Authorization, Content-Type',
      Vary: 'Origin',
    };
  }
}

module.exports = { Guard, isLoopbackHost, isWebOrigin };
