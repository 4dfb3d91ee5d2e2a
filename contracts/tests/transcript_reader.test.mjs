// quillery-transcribe's transcript document as the panel reads it. The fixture is the program's
// own document of seconds 7.5 to 11 of the bundled sample ("He was not an ill-disposed young
// man."), captured with `quillery-transcribe transcribe --audio <that clip>`; the server's test
// double writes it. Here the real program re-aligns it against the same clip (`align`, a second
// on one core, and deterministic), and both documents go through the panel's reader word for
// word. The program's progress stages are the contract's.
import test from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { segmentsOf } from "../../panels/shared/transcript.js";

const here = path.dirname(new URL(import.meta.url).pathname);
const fixture = path.join(here, "..", "fixtures", "transcript.json");
const sample = path.join(here, "..", "..", "samples", "sense-and-sensibility.wav");
const contract = JSON.parse(fs.readFileSync(path.join(here, "..", "local-server.json"), "utf8"));
const transcriber = process.env.QUILLERY_TRANSCRIBE;

// Seconds `from` to `to` of a PCM WAV file, as a WAV file of their own.
function clip(wav, from, to, file) {
  const bytes = fs.readFileSync(wav);
  let format = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString("latin1", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "fmt ") {
      format = bytes.subarray(at + 8, at + 8 + size);
    } else if (id === "data" && format) {
      const frameBytes = format.readUInt16LE(12);  // block align
      const rate = format.readUInt32LE(4);
      const start = at + 8 + Math.floor(from * rate) * frameBytes;
      const data = bytes.subarray(start, start + Math.floor((to - from) * rate) * frameBytes);
      const header = Buffer.alloc(20);
      header.write("RIFF", 0, "latin1");
      header.writeUInt32LE(4 + 8 + format.length + 8 + data.length, 4);
      header.write("WAVEfmt ", 8, "latin1");
      header.writeUInt32LE(format.length, 16);
      const dataHeader = Buffer.alloc(8);
      dataHeader.write("data", 0, "latin1");
      dataHeader.writeUInt32LE(data.length, 4);
      fs.writeFileSync(file, Buffer.concat([header, format, dataHeader, data]));
      return file;
    }
    at += 8 + size + (size % 2);
  }
  throw new Error(`${wav} has no PCM data`);
}

// The document's words, as the program wrote them, against what the panel's reader makes of them.
function assertReadWordForWord(document) {
  const read = segmentsOf(document);
  assert.equal(read.length, document.segments.length);
  document.segments.forEach((segment, i) => {
    assert.equal(read[i].text, segment.text);
    assert.equal(read[i].start, segment.start);
    assert.equal(read[i].end, segment.end);
    assert.ok(segment.words.length > 0);
    assert.deepEqual(read[i].words, segment.words.map((w) => ({ text: w.word, start: w.time, end: w.time + w.dur })));
  });
}

test("the captured document reads word for word", () => {
  const document = JSON.parse(fs.readFileSync(fixture, "utf8"));
  assert.equal(segmentsOf(document)[0].text, "He was not an ill-disposed young man.");
  assertReadWordForWord(document);
});

test("the real program's document reads word for word", { skip: !transcriber && "QUILLERY_TRANSCRIBE names no program" }, () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "contract-"));
  try {
    const audio = clip(sample, 7.5, 11, path.join(folder, "clip.wav"));
    const run = spawnSync(transcriber, ["align", "--audio", audio, "--transcript", fixture, "--progress", "--threads", "1"],
                          { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const stages = run.stderr.split("\n").filter((line) => line.startsWith("{")).map((line) => JSON.parse(line).progress.stage);
    assert.ok(stages.length > 0, run.stderr);
    for (const stage of stages) {
      assert.ok(contract.progressStages.includes(stage), stage);
    }
    const document = JSON.parse(run.stdout);
    assert.ok(document.segments[0].aligned, JSON.stringify(document.segments[0]));
    assertReadWordForWord(document);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
