// The Resolve panel: the connector (through the local server) reads and sets the timeline's
// timecode and imports the captions; the helper's window reveals the exported files.
import { Panel } from "./panel.js";
import { ServerError } from "./server.js";
import { secondsAt, timecodeAt } from "./timecode.js";

const kPollMs = 250;
const kIdlePollMs = 3000;  // while Resolve's connector does not answer

let timeline = null;  // {frameRate, startTimecode} of the current timeline

async function currentTimeline(panel, fresh = false) {
  if (!timeline || fresh) {
    const project = await panel.server.resolve("project");
    timeline = { frameRate: project.frameRate, startTimecode: project.startTimecode || "00:00:00:00" };
  }
  return timeline;
}

const adapter = {
  name: "resolve",
  timelineSource: true,
  captionsAction: "click",

  async moveTo(seconds, panel) {
    const at = await currentTimeline(panel);
    await panel.server.resolve("setTimecode", { timecode: timecodeAt(seconds, at) });
  },

  // Asks the connector for the timecode while the page is shown.
  watchPlayhead(onSeconds, panel) {
    let stopped = false;
    let timer = 0;
    let last = "";
    let disconnected = false;
    const poll = async () => {
      let wait = kPollMs;
      if (!document.hidden) {
        try {
          const at = await currentTimeline(panel);
          const { timecode } = await panel.server.resolve("timecode");
          if (disconnected) {
            disconnected = false;
            panel.setStatus("");
          }
          if (timecode !== last) {
            last = timecode;
            onSeconds(secondsAt(timecode, at));
          }
        } catch (error) {
          timeline = null;
          wait = kIdlePollMs;
          if (error instanceof ServerError && error.kind === "connector") {
            disconnected = true;
            panel.setStatus("Resolve not connected");
          }
        }
      }
      if (!stopped) {
        timer = setTimeout(poll, wait);
      }
    };
    timeline = null;  // a new transcript may sit on another timeline: the first poll reads it afresh
    timer = setTimeout(poll, 0);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  },

  reveal(path, panel) {
    return panel.bridgeCall("reveal", { path });
  },

  // The connector imports an SRT file into the media pool and onto a subtitle track: the one
  // exported last, else one saved now.
  async addCaptions(panel) {
    let path = panel.exported.srt;
    if (!path) {
      const saved = await panel.save(["srt"]);
      if (!saved) {
        return;
      }
      path = saved.srt;
    }
    await panel.server.resolve("importSubtitles", { path });
    panel.setStatus("captions added to the timeline");
  },
};

new Panel(adapter).start();
