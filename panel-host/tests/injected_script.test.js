// The injected bridge script in a small fake window: console, channel and clock are ours.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const template = fs.readFileSync(path.join(__dirname, "..", "bridge", "injected_script.js"), "utf8");
// Objects made inside the page's realm compared by value.
const plain = (value) => JSON.parse(JSON.stringify(value));
const source = (env) =>
  template
    .replace("@QUILLERY_CHANNEL@", "quillery")
    .replace("@QUILLERY_FRAME@", "token")
    .replace("@QUILLERY_MAX_BYTES@", "10000")
    .replace("@QUILLERY_MAX_DEPTH@", "8")
    .replace("@QUILLERY_ENV@", JSON.stringify(env));

// A window with a console that records its own output, a channel that records every message,
// and a clock the test moves.
function fakeWindow({ channel = true, reply = () => Promise.resolve({ ok: true }) } = {}) {
  const clock = { now: 1000 };
  const printed = [];
  const posted = [];
  const listeners = {};
  const console = {};
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    console[level] = (...args) => printed.push([level, ...args]);
  }
  const window = {
    addEventListener: (type, fn) => (listeners[type] = fn),
  };
  if (channel) {
    window.webkit = {
      messageHandlers: {
        quillery: {
          postMessage(message) {
            posted.push(message);
            return reply(message);
          },
        },
      },
    };
  }
  const context = vm.createContext({ window, console, Date: { now: () => clock.now } });
  const load = (env = { ok: true, host: "resolve" }) => vm.runInContext(source(env), context);
  const logs = () => posted.filter((m) => m.op === "log").map((m) => [m.args.level, m.args.text]);
  return { window, console, clock, printed, posted, listeners, load, logs, context };
}

test("250 console calls in one window: 200 forwarded, the summary before the next window's line", () => {
  const page = fakeWindow();
  page.load();
  for (let i = 0; i < 250; i++) page.console.log("line " + i);
  assert.strictEqual(page.printed.length, 250);
  assert.strictEqual(page.logs().length, 200);
  assert.deepStrictEqual(page.logs()[199], ["log", "line 199"]);
  page.clock.now += 1001;
  page.console.warn("next");
  assert.deepStrictEqual(page.logs().slice(200), [
    ["warn", "[log] 50 lines dropped (rate limit)"],
    ["warn", "next"],
  ]);
});

test("a window is measured from its first line: 1000 ms later is still the same window", () => {
  const page = fakeWindow();
  page.load();
  for (let i = 0; i < 201; i++) page.console.log("x");
  page.clock.now += 1000;
  page.console.log("still dropped");
  page.clock.now += 1;
  page.console.log("new window");
  assert.deepStrictEqual(page.logs().slice(200), [
    ["warn", "[log] 2 lines dropped (rate limit)"],
    ["log", "new window"],
  ]);
});

test("exactly one dropped line is summarised with the same words", () => {
  const page = fakeWindow();
  page.load();
  for (let i = 0; i < 201; i++) page.console.info("x");
  page.clock.now += 2000;
  page.console.info("after");
  assert.deepStrictEqual(page.logs()[200], ["warn", "[log] 1 lines dropped (rate limit)"]);
});

test("a 2500-character text is cut to 2000 characters and an ellipsis", () => {
  const page = fakeWindow();
  page.load();
  page.console.error("a".repeat(2500));
  const [[level, text]] = page.logs();
  assert.strictEqual(level, "error");
  assert.strictEqual(text, "a".repeat(2000) + "\u2026");
});

test("arguments are formatted and joined with one space", () => {
  const page = fakeWindow();
  page.load();
  page.console.debug("state", { a: [1, "b"], c: null });
  const error = new (vm.runInContext("Error", page.context))("bad");
  error.stack = "at here";
  page.console.log(error, 7, undefined);
  assert.deepStrictEqual(page.logs(), [
    ["debug", 'state {"a":[1,"b"],"c":null}'],
    ["log", "Error: bad\nat here 7 undefined"],
  ]);
});

test("the page's own console still prints every call", () => {
  const page = fakeWindow();
  page.load();
  page.console.warn("one", 2);
  assert.deepStrictEqual(page.printed, [["warn", "one", 2]]);
});

test("call without arguments sends an empty args object and returns the channel's promise", async () => {
  const page = fakeWindow({ reply: (m) => Promise.resolve({ got: m.op }) });
  page.load();
  const value = await page.window.quilleryHost.call("playhead");
  assert.deepStrictEqual(plain(value), { got: "playhead" });
  assert.deepStrictEqual(plain(page.posted), [{ op: "playhead", args: {}, frame: "token" }]);
});

test("a listener that throws is reported and the next listener still runs", () => {
  const page = fakeWindow();
  page.load();
  const host = page.window.quilleryHost;
  const seen = [];
  host.on("drop", () => {
    throw new Error("nope");
  });
  host.on("drop", (payload) => seen.push(payload));
  host._emit("drop", { x: 1 });
  host._emit("drop", null);
  assert.deepStrictEqual(plain(seen), [{ x: 1 }, {}]);
  assert.deepStrictEqual(page.logs()[0], ["error", "[quilleryHost] drop listener failed: nope"]);
});

test("off removes every copy of a listener; a listener added during an event waits for the next", () => {
  const page = fakeWindow();
  page.load();
  const host = page.window.quilleryHost;
  const seen = [];
  const fn = (p) => seen.push(p.n);
  host.on("bridge", fn);
  host.on("bridge", fn);
  host._emit("bridge", { n: 1 });
  host.off("bridge", fn);
  host._emit("bridge", { n: 2 });
  host.on("later", () => host.on("later", () => seen.push("added")));
  host._emit("later", {});
  assert.deepStrictEqual(seen, [1, 1]);
});

test("a second load keeps the first object", () => {
  const page = fakeWindow();
  page.load({ ok: true, n: 1 });
  const first = page.window.quilleryHost;
  page.load({ ok: true, n: 2 });
  assert.strictEqual(page.window.quilleryHost, first);
  assert.strictEqual(first.env.n, 1);
  page.console.log("once");
  assert.strictEqual(page.logs().length, 1);
});

test("without a channel: call rejects with 'no bridge', the console still prints", async () => {
  const page = fakeWindow({ channel: false });
  page.load();
  await assert.rejects(page.window.quilleryHost.call("log"), { message: "no bridge" });
  page.console.log("here");
  assert.deepStrictEqual(page.printed, [["log", "here"]]);
});

test("uncaught errors and rejections are reported outside the budget", () => {
  const page = fakeWindow();
  page.load();
  for (let i = 0; i < 210; i++) page.console.log("x");
  page.listeners.error({ message: "Error: boom", filename: "file:///p/js/app.js", lineno: 3, colno: 9 });
  page.listeners.error({ lineno: 1, colno: 2 });
  page.listeners.unhandledrejection({ reason: { code: 5 } });
  assert.deepStrictEqual(page.logs().slice(200), [
    ["error", "Uncaught Error: boom @app.js:3:9"],
    ["error", "Uncaught  @:1:2"],
    ["error", 'Unhandled rejection: {"code":5}'],
  ]);
});

test("a log line whose answer is a rejection does not come back as an unhandled one", async () => {
  let unhandled = 0;
  const onUnhandled = () => unhandled++;
  process.on("unhandledRejection", onUnhandled);
  const page = fakeWindow({ reply: () => Promise.reject(new Error("gone")) });
  page.load();
  page.console.log("x");
  await new Promise((resolve) => setTimeout(resolve, 10));
  process.off("unhandledRejection", onUnhandled);
  assert.strictEqual(unhandled, 0);
});

test("a call beyond the bounds is rejected before it is posted; one within them is posted", async () => {
  const page = fakeWindow();
  page.load();
  const host = page.window.quilleryHost;
  const nest = (levels) => {
    let value = {};
    for (let i = 0; i < levels; i++) value = i % 2 ? { a: value } : [value];
    return value;
  };
  const cycle = { list: [] };
  cycle.list.push(cycle);
  const cases = [
    [{ text: "x".repeat(10000) }, "too_large"],
    [nest(7), "too_deep"], // with the message and its args: 9 levels
    [cycle, "too_deep"],
    [{ deep: nest(50000) }, "too_deep"],
  ];
  for (const [args, error] of cases) {
    await assert.rejects(host.call("echo", args), { message: error });
  }
  assert.strictEqual(page.posted.length, 0);
  await host.call("echo", nest(6));
  await host.call("echo", { text: "x".repeat(9000) });
  assert.strictEqual(page.posted.length, 2);
});

test("the host object is frozen and fixed on the window", () => {
  const page = fakeWindow();
  page.load();
  const host = page.window.quilleryHost;
  const call = host.call;
  vm.runInContext(`
    for (const attempt of [
      () => { window.quilleryHost.call = () => "mine"; },
      () => { window.quilleryHost = {}; },
      () => { delete window.quilleryHost; },
      () => { Object.defineProperty(window, "quilleryHost", { value: {} }); },
    ]) {
      try { attempt(); } catch (e) {}
    }`, page.context);
  assert.ok(Object.isFrozen(host));
  assert.strictEqual(page.window.quilleryHost, host);
  assert.strictEqual(host.call, call);
});
