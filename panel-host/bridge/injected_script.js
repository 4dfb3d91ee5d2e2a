// The panel bridge, injected at the start of every main-frame document of a panel's web view.
// The host fills in the channel's name, the frame token and the environment before injecting it.
(function () {
  "use strict";
  if (window.quilleryHost) {
    return;
  }

  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@QUILLERY_CHANNEL@;
  // Tells the host that a message comes from this document and not from a frame inside it.
  var frame = "@QUILLERY_FRAME@";
  // The host reads no call larger (as JSON text) or deeper than this.
  var maxBytes = @QUILLERY_MAX_BYTES@;
  var maxDepth = @QUILLERY_MAX_DEPTH@;

  // Why a message is beyond the host's bounds, or null. The depth is measured without recursion
  // and before anything is written out: the engine drops a message too deep for it to copy
  // without settling its promise, and a cycle is as deep as one can go.
  function refusal(message) {
    var pending = [message];
    var depths = [1];
    while (pending.length !== 0) {
      var value = pending.pop();
      var depth = depths.pop();
      if (depth > maxDepth) {
        return "too_deep";
      }
      var keys = Array.isArray(value) ? null : Object.keys(value);
      var count = keys === null ? value.length : keys.length;
      for (var i = 0; i < count; i++) {
        var member = keys === null ? value[i] : value[keys[i]];
        if (member !== null && typeof member === "object") {
          pending.push(member);
          depths.push(depth + 1);
        }
      }
    }
    var text = JSON.stringify(message);
    return text !== undefined && text.length > maxBytes ? "too_large" : null;
  }

  function post(op, args) {
    var message = { op: op, args: args, frame: frame };
    var refused = refusal(message);
    if (refused !== null) {
      return Promise.reject(new Error(refused));
    }
    return channel.postMessage(message);
  }

  function send(level, text) {
    if (!channel) {
      return;
    }
    try {
      var answer = post("log", { level: level, text: text });
      // Nothing waits for the answer; a rejection must not come back as an unhandled one.
      if (answer && typeof answer.catch === "function") {
        answer.catch(function () {});
      }
    } catch (e) {}
  }

  function messageOf(e) {
    return e !== null && typeof e === "object" && "message" in e ? e.message : String(e);
  }

  var listeners = new Map();

  // Frozen, and fixed on the window: no script of the page can swap an operation for its own.
  var host = Object.freeze({
    env: @QUILLERY_ENV@,
    call: function (op, args) {
      if (!channel) {
        return Promise.reject(new Error("no bridge"));
      }
      try {
        return post(op, args || {});
      } catch (e) {
        return Promise.reject(e);
      }
    },
    on: function (ev, fn) {
      if (!listeners.has(ev)) {
        listeners.set(ev, []);
      }
      listeners.get(ev).push(fn);
    },
    off: function (ev, fn) {
      var list = listeners.get(ev);
      if (list) {
        listeners.set(ev, list.filter(function (f) { return f !== fn; }));
      }
    },
    _emit: function (ev, payload) {
      var list = (listeners.get(ev) || []).slice();
      for (var i = 0; i < list.length; i++) {
        try {
          list[i](payload || {});
        } catch (e) {
          console.error("[quilleryHost] " + ev + " listener failed: " + messageOf(e));
        }
      }
    }
  });
  Object.defineProperty(window, "quilleryHost", { value: host, enumerable: true });

  function fmt(a) {
    try {
      if (typeof a === "string") {
        return a;
      }
      if (a instanceof Error) {
        return a.name + ": " + a.message + (a.stack ? "\n" + a.stack : "");
      }
      var text = JSON.stringify(a);
      return text === undefined ? String(a) : text;
    } catch (e) {
      try {
        return String(a);
      } catch (e2) {
        return Object.prototype.toString.call(a);
      }
    }
  }

  var budget = 200;
  var windowStart = Date.now();
  var dropped = 0;

  ["log", "info", "warn", "error", "debug"].forEach(function (level) {
    var previous = typeof console[level] === "function" ? console[level].bind(console)
                                                         : function () {};
    console[level] = function () {
      previous.apply(null, arguments);
      var now = Date.now();
      if (now - windowStart > 1000) {
        if (dropped !== 0) {
          send("warn", "[log] " + dropped + " lines dropped (rate limit)");
        }
        windowStart = now;
        budget = 200;
        dropped = 0;
      }
      if (budget <= 0) {
        dropped += 1;
        return;
      }
      budget -= 1;
      var text = Array.prototype.map.call(arguments, fmt).join(" ");
      if (text.length > 2000) {
        text = text.slice(0, 2000) + "\u2026";
      }
      send(level, text);
    };
  });

  window.addEventListener("error", function (e) {
    var file = e.filename || "";
    send("error", "Uncaught " + (e.message || "") + " @" + file.slice(file.lastIndexOf("/") + 1) +
                  ":" + e.lineno + ":" + e.colno);
  });
  window.addEventListener("unhandledrejection", function (e) {
    send("error", "Unhandled rejection: " + fmt(e.reason));
  });
})();
