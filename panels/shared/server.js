// The local server, as a panel reaches it: JSON requests carrying the token the host put into
// the bridge's environment, the job event stream, and the files of finished jobs.

// A failed request, in words a user can act on. `kind` tells the panel what went wrong:
// "down" (nothing answers), "token" (the server refused the panel's token), "connector"
// (Resolve's connector is not connected) or "refused" (any other refusal, with the server's words);
// `code` is the server's own error code for it ("" when it gave none).
export class ServerError extends Error {
  constructor(kind, message, status = 0, code = "") {
    super(message);
    this.kind = kind;
    this.status = status;
    this.code = code;
  }
}

// The server's error codes the panel tells apart (the server's contract lists them all).
export const kCodes = Object.freeze({
  badToken: "badToken",
  connectorAbsent: "connectorAbsent",
  noSuchJob: "noSuchJob",
  noSuchEndpoint: "noSuchEndpoint",
});

// The port the helper starts the server on, when the page is not told another.
export const kServerPort = 9876;

export const kServerDown =
  "Quillery's local server is not answering. Make sure Quillery Helper is running (it starts " +
  "the server), then choose Try again.";
export const kNoToken =
  "Quillery's local server did not accept this panel. Quit and reopen Quillery Helper, then " +
  "reopen this panel.";
export const kNoKey =
  "This panel has no key to Quillery's local server yet. Make sure Quillery Helper is running, " +
  "then close and reopen this panel.";
export const kNoConnector =
  "DaVinci Resolve is not connected to Quillery. In Resolve, choose Workspace \u203a Scripts " +
  "\u203a Quillery, then try again.";

export class Server {
  constructor({ port, token }) {
    this.base = `http://127.0.0.1:${port}`;
    this.token = token || "";
  }

  async response(method, path, body) {
    if (!this.token) {
      throw new ServerError("token", kNoKey);
    }
    const init = { method, headers: { Authorization: `Bearer ${this.token}` }, cache: "no-store" };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let answer;
    try {
      answer = await fetch(this.base + path, init);
    } catch (e) {
      throw new ServerError("down", kServerDown);
    }
    if (answer.ok) {
      return answer;
    }
    let words = `the server answered ${answer.status}`;
    let code = "";
    try {
      const value = await answer.json();
      if (value && typeof value.error === "string") {
        words = value.error;
      }
      if (value && typeof value.code === "string") {
        code = value.code;
      }
    } catch (e) {
      // Not the server's JSON (a proxy, a server of another program): the status's words stay.
    }
    if (code === kCodes.badToken) {
      throw new ServerError("token", kNoToken, answer.status, code);
    }
    if (code === kCodes.connectorAbsent) {
      throw new ServerError("connector", kNoConnector, answer.status, code);
    }
    throw new ServerError("refused", words, answer.status, code);
  }

  async json(method, path, body) {
    return (await this.response(method, path, body)).json();
  }

  async text(path) {
    return (await this.response("GET", path)).text();
  }

  health() {
    return fetch(`${this.base}/api/health`, { cache: "no-store" }).then(
      (answer) => answer.ok,
      () => false);
  }

  jobs() {
    return this.json("GET", "/api/jobs").then((value) => value.jobs || []);
  }

  job(id) {
    return this.json("GET", `/api/jobs/${encodeURIComponent(id)}`);
  }

  startJob(source) {
    return this.json("POST", "/api/jobs", source);
  }

  cancelJob(id) {
    return this.json("DELETE", `/api/jobs/${encodeURIComponent(id)}`);
  }

  file(id, format) {
    return this.text(`/api/jobs/${encodeURIComponent(id)}/files/${format}`);
  }

  resolve(operation, args = {}) {
    return this.json("POST", "/api/resolve/call", { operation, args });
  }

  // Calls `onJob` with the job on every change until it ends; `onLost` when the stream breaks
  // before the job finished. Returns a function that stops listening.
  watch(id, onJob, onLost) {
    const url = `${this.base}/api/jobs/${encodeURIComponent(id)}/events?token=` +
                encodeURIComponent(this.token);
    const source = new EventSource(url);
    let finished = false;
    source.addEventListener("job", (event) => {
      let job;
      try {
        job = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (isFinished(job)) {
        finished = true;
        source.close();
      }
      onJob(job);
    });
    source.onerror = () => {
      source.close();
      if (!finished) {
        onLost();
      }
    };
    return () => {
      finished = true;
      source.close();
    };
  }
}

export function isFinished(job) {
  return job.state === "done" || job.state === "failed" || job.state === "cancelled";
}
