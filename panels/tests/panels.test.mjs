// The panels' logic that needs no page: timecodes, transcript words, time left, captions
// FCPXML, and the server's port, codes, states and stages the panel names being the contract's.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { secondsAt, timecodeAt } from "../shared/timecode.js";
import { segmentsOf } from "../shared/transcript.js";
import { kStages, timeLeft } from "../shared/panel.js";
import { isFinished, kCodes, kServerPort } from "../shared/server.js";
import { captionsFCPXML, mediaPathOf } from "../shared/fcpxml.js";

const contract = JSON.parse(fs.readFileSync(new URL("../../contracts/local-server.json", import.meta.url), "utf8"));

test("timecodes and seconds from the timeline's start, both ways", () => {
  const cases = [
    // [seconds, frameRate, startTimecode, timecode]
    [0, 24, "01:00:00:00", "01:00:00:00"],
    [5.48, 25, "01:00:00:00", "01:00:05:12"],
    [5.5, 25, "01:00:00:00", "01:00:05:13"],
    [61.25, 30, "00:00:00:00", "00:01:01:08"],
    [3.999, 29.97, "00:59:59:00", "01:00:03:00"],
  ];
  for (const [seconds, frameRate, startTimecode, timecode] of cases) {
    assert.equal(timecodeAt(seconds, { frameRate, startTimecode }), timecode, `${seconds} s at ${frameRate}`);
    const back = secondsAt(timecode, { frameRate, startTimecode });
    assert.ok(back >= seconds - 1e-9 && back - seconds < 1 / Math.round(frameRate), `${timecode} → ${back}`);
  }
  assert.equal(secondsAt("nonsense", { frameRate: 24 }), null);
  assert.equal(secondsAt("01:00:00;02", { frameRate: 30, startTimecode: "01:00:00:00" }), 2 / 30);
});

test("the transcript's words, with bad entries left out", () => {
  const segments = segmentsOf({
    segments: [
      { start: 0.2, end: 1, text: "And Mr.", words: [{ word: "And", time: 0.24, dur: 0.15 }, { word: "Mr.", time: 0.4, dur: 0.1 }] },
      { text: "Hello", words: [{ word: "", time: 1 }, null, { word: "x" }, { word: "Hi", time: 2, dur: -1 }] },
      // Not the transcriber's shape: no words.
      { text: "Plain", words: [{ text: "Plain", start: 0.1, end: 0.5 }] },
      "junk",
    ],
  });
  assert.deepEqual(segments.map((s) => s.words.map((w) => [w.text, w.start, +w.end.toFixed(3)])),
                   [[["And", 0.24, 0.39], ["Mr.", 0.4, 0.5]], [["Hi", 2, 2]], []]);
  assert.deepEqual(segmentsOf({ segments: 3 }), []);
});

test("the port, codes, states and stages the panel names are the server's contract's", () => {
  assert.equal(kServerPort, contract.serverPort);
  for (const code of Object.values(kCodes)) {
    assert.ok(code in contract.errorStatuses, code);
  }
  for (const state of contract.jobStates) {
    assert.equal(isFinished({ state }), contract.finishedJobStates.includes(state), state);
  }
  for (const stage of Object.keys(kStages)) {
    assert.ok(contract.progressStages.includes(stage), stage);
  }
});

test("the time left from the stage's fraction and start", () => {
  const job = { state: "running", fraction: 0.25, stageStartedAt: 1000 };
  assert.equal(timeLeft(job, 1000 + 10000), "about 30 s left");
  assert.equal(timeLeft({ ...job, fraction: 0.1 }, 1000 + 30000), "about 4 min 30 s left");
  assert.equal(timeLeft({ ...job, fraction: 0 }, 5000), "");
  assert.equal(timeLeft({ ...job, state: "queued" }, 5000), "");
});

test("captions FCPXML: one caption per segment, frame-aligned, text escaped", () => {
  const xml = captionsFCPXML({ segments: [{ text: "Tom & <Jerry>", start: 1, end: 2.5, words: [] }] }, "Clip");
  assert.match(xml, /<fcpxml version="1.10">/);
  assert.match(xml, /<caption lane="1" offset="3000\/3000s" duration="4500\/3000s"/);
  assert.match(xml, /Tom &#38; &#60;Jerry&#62;/);
  assert.doesNotMatch(xml, /<Jerry>/);
});

test("the media file of dropped FCPXML", () => {
  const cases = [
    ['<asset id="r2" src="file:///Users/me/My%20Clips/A&amp;B.mov" start="0s"/>', "/Users/me/My Clips/A&B.mov"],
    ["<asset-clip/><media-rep kind='original-media' src='file:///media/a.wav'/>", "/media/a.wav"],
    ['<asset src="https://example.com/a.mov"/>', null],
    ['<fcpxml version="1.10"/>', null],
    [42, null],
  ];
  for (const [xml, path] of cases) {
    assert.equal(mediaPathOf(xml), path, String(xml));
  }
});
