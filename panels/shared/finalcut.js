// The Final Cut panel: the extension relays the playhead, moves it, reveals the exported files
// and drags FCPXML with the captions onto the timeline.
import { Panel } from "./panel.js";
import { captionsFCPXML } from "./fcpxml.js";

const adapter = {
  name: "fcp",
  timelineSource: false,
  captionsAction: "drag",

  moveTo(seconds, panel) {
    return panel.bridgeCall("movePlayhead", { seconds });
  },

  watchPlayhead(onSeconds, panel) {
    if (!panel.host) {
      return () => {};
    }
    const listener = (payload) => onSeconds(payload.seconds);
    panel.host.on("playheadTimeChanged", listener);
    panel.bridgeCall("playhead", {}).then((value) => onSeconds(value.seconds), () => {});
    return () => panel.host.off("playheadTimeChanged", listener);
  },

  reveal(path, panel) {
    return panel.bridgeCall("reveal", { path });
  },

  // Called while the button is held down: the extension's drag takes over from there.
  async addCaptions(panel) {
    const name = `${(panel.job.name || "Quillery").replace(/\.[^.]+$/, "")} captions`;
    const answer = await panel.bridgeCall("dragStart", { xml: captionsFCPXML(panel.document, name), label: name });
    panel.setStatus(answer && answer.started ? "drop the captions onto the timeline"
                                             : "hold the button down and drag it onto the timeline");
  },
};

new Panel(adapter).start();
