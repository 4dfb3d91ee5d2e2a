// The panel both editors show: pick media, transcribe with progress, read the transcript with
// the word under the playhead marked, move the playhead by clicking a word, search, export the
// captions and put them on the timeline. Each editor's page hands in an adapter for its host.
import { Server, ServerError, isFinished, kCodes, kServerDown, kServerPort } from "./server.js";
import { TranscriptView, formatTime } from "./transcript.js";
import { mediaPathOf } from "./fcpxml.js";

const kJobKey = "quillery.job";
export const kStages = { recognize: "Recognizing speech", align: "Aligning words to the audio" };
const kFormats = { srt: "srt", vtt: "vtt", txt: "txt" };

const kMarkup = `
<header><h1>Quillery</h1><span id="status" role="status"></span></header>
<section id="source" aria-label="Media">
  <div id="drop" tabindex="-1">Drop a video or audio file here</div>
  <div class="row">
    <label for="path" class="muted">or its path</label>
    <input id="path" type="text" class="grow" placeholder="/path/to/media.mov" autocomplete="off" spellcheck="false">
    <button id="timeline" hidden>Current timeline</button>
  </div>
  <div class="row"><span id="media" class="grow muted">No media chosen</span>
    <button id="transcribe" class="primary" disabled>Transcribe</button></div>
</section>
<section id="progress" aria-label="Transcription" hidden>
  <div class="row"><span id="stage" class="grow"></span><span id="left" class="muted"></span>
    <button id="cancel">Cancel</button></div>
  <progress id="bar" max="1" value="0"></progress>
</section>
<div id="notice" role="alert" hidden><p id="notice-text"></p><button id="retry" hidden>Try again</button></div>
<section id="tools" aria-label="Transcript" hidden>
  <div class="row">
    <input id="search" type="search" class="grow" placeholder="Search the transcript" aria-label="Search the transcript">
    <button id="previous" aria-label="Previous match" title="Previous match (Shift+Enter)">\u2191</button>
    <button id="next" aria-label="Next match" title="Next match (Enter)">\u2193</button>
    <span id="matches" class="muted" aria-live="polite"></span>
  </div>
  <div class="row">
    <button id="export-srt">Export SRT</button><button id="export-vtt">Export VTT</button>
    <button id="export-txt">Export text</button><button id="export-all">Export all</button>
    <button id="captions">Add captions to the timeline</button>
  </div>
</section>
<div id="transcript" tabindex="0" aria-label="Transcript: arrow keys choose a word, Enter moves the playhead to it"
     data-empty="The transcript shows here."></div>
<section id="jobs" aria-label="Finished transcriptions" hidden><div class="muted">Finished transcriptions</div><ul id="job-list"></ul></section>`;

const $ = (id) => document.getElementById(id);

// What the page is told by its host: the bridge's environment, or, in a plain browser for
// development, "#port=…&token=…" after the page's address.
export function environment() {
  const host = window.quilleryHost;
  if (host && host.env) {
    return { host, env: host.env };
  }
  const params = new URLSearchParams(location.hash.slice(1));
  return { host: null, env: { serverPort: Number(params.get("port")) || kServerPort, serverToken: params.get("token") || "",
                              job: params.get("job") || "" } };
}

export function timeLeft(job, now = Date.now()) {
  const fraction = Number(job.fraction);
  if (job.state !== "running" || !(fraction > 0.02) || !job.stageStartedAt) {
    return "";
  }
  const seconds = ((now - job.stageStartedAt) / 1000) * (1 - fraction) / fraction;
  if (seconds < 1) {
    return "almost done";
  }
  return seconds < 60 ? `about ${Math.ceil(seconds)} s left`
                      : `about ${Math.floor(seconds / 60)} min ${Math.round(seconds % 60)} s left`;
}

function stemOf(name) {
  const base = String(name || "transcript").split("/").pop();
  const dot = base.lastIndexOf(".");
  return (dot > 0 ? base.slice(0, dot) : base).replace(/[\\/:\0]/g, "_") || "transcript";
}

export class Panel {
  // `adapter`: {name, timelineSource, moveTo(seconds), watchPlayhead(onSeconds) → stop,
  // reveal(path), addCaptions(panel), captionsAction: "click" | "drag"}.
  constructor(adapter) {
    this.adapter = adapter;
    const { host, env } = environment();
    this.host = host;
    this.env = env;
    this.server = new Server({ port: env.serverPort || kServerPort, token: env.serverToken });
    this.job = null;       // the job shown
    this.document = null;  // its transcript
    this.media = null;     // {media} or {source}
    this.stopWatch = null;
    this.stopPlayhead = null;
    this.exported = {};    // format → path of the last export
    this.retry = null;
  }

  start() {
    document.body.innerHTML = kMarkup;
    this.view = new TranscriptView($("transcript"), (seconds) => this.moveTo(seconds));
    $("timeline").hidden = !this.adapter.timelineSource;
    $("timeline").onclick = () => this.choose({ source: "resolve-timeline" }, "The current timeline");
    $("path").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && $("path").value.trim()) {
        this.choose({ media: $("path").value.trim() }, $("path").value.trim());
        this.transcribe();
      }
    });
    $("path").addEventListener("input", () => {
      const path = $("path").value.trim();
      if (path) {
        this.choose({ media: path }, path);
      }
    });
    $("transcribe").onclick = () => this.transcribe();
    $("cancel").onclick = () => this.cancel();
    $("retry").onclick = () => {
      const again = this.retry;
      this.hideNotice();
      if (again) {
        again();
      }
    };
    $("search").addEventListener("input", () => this.search());
    $("search").addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        this.step(e.shiftKey ? -1 : 1);
        e.preventDefault();
      }
    });
    $("next").onclick = () => this.step(1);
    $("previous").onclick = () => this.step(-1);
    for (const format of Object.keys(kFormats)) {
      $(`export-${format}`).onclick = () => this.exportFiles([format]);
    }
    $("export-all").onclick = () => this.exportFiles(Object.keys(kFormats));
    if (this.adapter.captionsAction === "drag") {
      $("captions").textContent = "Drag captions onto the timeline";
      $("captions").title = "Hold the button down and drag it onto Final Cut's timeline";
      $("captions").addEventListener("mousedown", (e) => {
        if (e.button === 0) {
          this.addCaptions();
        }
      });
    } else {
      $("captions").onclick = () => this.addCaptions();
    }
    this.listenForDrops();
    this.resume();
  }

  listenForDrops() {
    // The host reports drops itself; the page keeps the web view from opening a dropped file.
    for (const type of ["dragover", "drop"]) {
      window.addEventListener(type, (e) => e.preventDefault());
    }
    if (!this.host) {
      return;
    }
    this.host.on("dragover", () => $("drop").classList.add("over"));
    this.host.on("dragexit", () => $("drop").classList.remove("over"));
    this.host.on("drop", (payload) => {
      $("drop").classList.remove("over");
      // Media files (the Resolve panel's drop), or FCPXML from Final Cut's browser.
      const files = Array.isArray(payload.files) ? payload.files : [];
      const media = files.length ? files[0] : typeof payload.xml === "string" ? mediaPathOf(payload.xml) : null;
      if (media) {
        this.choose({ media }, media);
        this.transcribe();
      } else if (typeof payload.xml === "string") {
        this.showNotice("That item has no media file Quillery can read. Drop a clip from the browser, " +
                        "or type the media file's path.");
      }
    });
  }

  setStatus(text) {
    $("status").textContent = text;
  }

  showNotice(text, retry = null) {
    $("notice-text").textContent = text;
    $("notice").hidden = false;
    $("retry").hidden = !retry;
    this.retry = retry;
  }

  hideNotice() {
    $("notice").hidden = true;
    this.retry = null;
  }

  // A failure the user need not act on: one line in the panel's log.
  warn(what, error) {
    console.warn(`[panel] ${what}: ${error && error.message ? error.message : error}`);
  }

  failed(error, retry = null) {
    const words = error instanceof ServerError ? error.message : `Something went wrong: ${error.message || error}`;
    // Trying again helps when the server or Resolve comes back, not when the server refused.
    const final = error instanceof ServerError && (error.kind === "refused" || error.kind === "token");
    this.showNotice(words, final ? null : retry);
    console.warn("[panel] " + words);
  }

  choose(media, label) {
    this.media = media;
    $("media").textContent = label.split("/").pop();
    $("media").title = label;
    $("media").classList.remove("muted");
    $("transcribe").disabled = !!(this.job && !isFinished(this.job));
  }

  async transcribe() {
    if (!this.media || (this.job && !isFinished(this.job))) {
      return;
    }
    this.hideNotice();
    $("transcribe").disabled = true;
    try {
      this.attach(await this.server.startJob(this.media));
    } catch (error) {
      $("transcribe").disabled = false;
      this.failed(error, () => this.transcribe());
    }
  }

  async cancel() {
    if (!this.job) {
      return;
    }
    $("cancel").disabled = true;
    try {
      this.update(await this.server.cancelJob(this.job.id));
    } catch (error) {
      this.failed(error, () => this.cancel());
    } finally {
      $("cancel").disabled = false;
    }
  }

  // Picks up the job of this panel's session after a reload, and the finished jobs.
  async resume() {
    const id = sessionStorage.getItem(kJobKey) || this.env.job;
    this.setStatus("");
    try {
      if (id) {
        try {
          this.attach(await this.server.job(id));
        } catch (error) {
          // Forgotten by the server (or an id that names none): the job is gone.
          if (!(error instanceof ServerError) || ![kCodes.noSuchJob, kCodes.noSuchEndpoint].includes(error.code)) {
            throw error;
          }
          sessionStorage.removeItem(kJobKey);
        }
      }
      await this.listJobs();
    } catch (error) {
      this.setStatus("not connected");
      this.failed(error, () => this.resume());
    }
  }

  attach(job) {
    if (this.stopWatch) {
      this.stopWatch();
      this.stopWatch = null;
    }
    sessionStorage.setItem(kJobKey, job.id);
    this.update(job);
    if (!isFinished(job)) {
      this.stopWatch = this.server.watch(job.id, (next) => this.update(next), () => this.lost(job.id));
    }
  }

  // The event stream broke: the server ended or restarted. Ask once more, then say so.
  async lost(id) {
    this.stopWatch = null;
    try {
      this.attach(await this.server.job(id));
    } catch (error) {
      this.failed(error, () => this.lost(id));
    }
  }

  update(job) {
    this.job = job;
    const running = !isFinished(job);
    $("progress").hidden = !running;
    $("transcribe").disabled = running || !this.media;
    if (running) {
      $("stage").textContent = job.state === "queued" ? "Waiting for the transcription before it"
                                                        : `${kStages[job.stage] || "Starting"} \u2014 ${job.name || ""}`;
      $("bar").value = job.state === "running" ? Number(job.fraction) || 0 : 0;
      $("left").textContent = timeLeft(job);
      return;
    }
    if (job.state === "done") {
      this.open(job);
    } else if (job.state === "failed") {
      this.showNotice(`The transcription of ${job.name || "the media"} failed: ${job.message || "no reason given"}. ` +
                      "Check that the file plays and has a sound track, then transcribe it again.",
                      () => this.transcribe());
    } else if (job.state === "cancelled") {
      this.setStatus("transcription cancelled");
    }
    this.listJobs().catch((error) => this.warn("the finished transcriptions could not be listed", error));
  }

  async open(job) {
    this.hideNotice();
    this.job = job;
    this.exported = {};
    sessionStorage.setItem(kJobKey, job.id);
    try {
      this.document = JSON.parse(await this.server.file(job.id, "json"));
    } catch (error) {
      this.failed(error instanceof SyntaxError ? new Error("the transcript could not be read") : error,
                  () => this.open(job));
      return;
    }
    if (job.media) {
      this.choose({ media: job.media }, job.media);
    }
    const count = this.view.show(this.document);
    $("tools").hidden = false;
    this.setStatus(`${job.name || ""} \u2014 ${count} ${count === 1 ? "paragraph" : "paragraphs"}`);
    this.search();
    this.followPlayhead();
    document.body.dataset.transcript = job.id;  // for tests and scripts: the transcript shown
  }

  followPlayhead() {
    if (this.stopPlayhead) {
      this.stopPlayhead();
    }
    this.stopPlayhead = this.adapter.watchPlayhead((seconds) => this.view.highlight(seconds), this);
  }

  async moveTo(seconds) {
    try {
      await this.adapter.moveTo(seconds, this);
      this.view.highlight(seconds);
    } catch (error) {
      this.failed(error, () => this.moveTo(seconds));
    }
  }

  search() {
    const count = this.view.search($("search").value);
    $("matches").textContent = $("search").value.trim() ? (count ? `${count} found` : "none found") : "";
  }

  step(direction) {
    const place = this.view.step(direction);
    if (place) {
      $("matches").textContent = `${place} of ${this.view.matches.length}`;
    }
  }

  bridgeCall(op, args) {
    if (!this.host) {
      return Promise.reject(new Error("this page runs outside the editor's panel"));
    }
    return this.host.call(op, args);
  }

  // Saves the job's files in `formats` to a folder the user picks; their paths by format, or
  // null when the user cancelled.
  async save(formats) {
    const job = this.job;
    const stem = stemOf(job.name || job.media);
    const files = [];
    for (const format of formats) {
      files.push({ name: `${stem}.${kFormats[format]}`, contents: await this.server.file(job.id, format) });
    }
    const answer = await this.bridgeCall("saveToFolder", { title: "Choose a folder for the captions", files });
    if (!answer || answer.cancelled || !Array.isArray(answer.paths)) {
      return null;
    }
    const paths = {};
    formats.forEach((format, i) => {
      paths[format] = answer.paths[i];
      this.exported[format] = answer.paths[i];
    });
    return paths;
  }

  async exportFiles(formats) {
    if (!this.job || this.job.state !== "done") {
      return;
    }
    try {
      const paths = await this.save(formats);
      if (!paths) {
        this.setStatus("export cancelled");
        return;
      }
      const first = paths[formats[0]];
      this.setStatus(`saved ${first.split("/").pop()}${formats.length > 1 ? " and more" : ""}`);
      document.body.dataset.exported = first;
      // Saved is what counts; a file browser that does not open is only worth a log line.
      await this.adapter.reveal(first, this).catch((error) => this.warn(`${first} could not be shown`, error));
    } catch (error) {
      this.showNotice(error instanceof ServerError ? error.message
                                                    : `The captions could not be saved: ${error.message}. Choose a folder you can write to.`,
                      () => this.exportFiles(formats));
    }
  }

  async addCaptions() {
    if (!this.job || this.job.state !== "done" || !this.document) {
      return;
    }
    try {
      await this.adapter.addCaptions(this);
    } catch (error) {
      this.failed(error, () => this.addCaptions());
    }
  }

  async listJobs() {
    const jobs = (await this.server.jobs()).filter((job) => job.state === "done");
    const list = $("job-list");
    list.textContent = "";
    $("jobs").hidden = jobs.length === 0;
    for (const job of jobs.sort((a, b) => (b.endedAt || 0) - (a.endedAt || 0))) {
      const li = document.createElement("li");
      const button = document.createElement("button");
      button.textContent = "Open";
      button.setAttribute("aria-label", `Open the transcript of ${job.name}`);
      button.onclick = () => this.open(job);
      const label = document.createElement("span");
      label.className = "grow";
      label.textContent = job.name || job.media;
      const when = document.createElement("span");
      when.className = "muted";
      when.textContent = job.endedAt ? new Date(job.endedAt).toLocaleString() : "";
      li.append(button, label, when);
      list.appendChild(li);
    }
  }
}

export { ServerError, kServerDown, formatTime };
