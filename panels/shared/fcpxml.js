// FCPXML that carries a transcript's segments as captions on a gap, for Final Cut's timeline.
import { segmentsOf } from "./transcript.js";

const kFrameRate = 30;  // frame-aligned times at 30 fps: 100/3000 s per frame

function escape(text) {
  return text.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function time(seconds) {
  return `${Math.max(0, Math.round(seconds * kFrameRate)) * 100}/3000s`;
}

export function captionsFCPXML(document, name = "Quillery captions", language = "en") {
  const segments = segmentsOf(document).filter((s) => s.text);
  const end = segments.reduce((at, s) => Math.max(at, s.end), 1);
  const captions = segments.map((s, i) => {
    const duration = Math.max(s.end - s.start, 1 / kFrameRate);
    return `          <caption lane="1" offset="${time(s.start)}" duration="${time(duration)}" ` +
           `name="${escape(s.text.slice(0, 40))}" role="iTT?captionFormat=ITT.${language}">\n` +
           `            <text><text-style ref="ts${i + 1}">${escape(s.text)}</text-style></text>\n` +
           `            <text-style-def id="ts${i + 1}"><text-style font="Helvetica" fontSize="13"/></text-style-def>\n` +
           `          </caption>\n`;
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE fcpxml>\n<fcpxml version="1.10">\n` +
         `  <resources>\n    <format id="r1" name="FFVideoFormat1080p30" frameDuration="100/3000s" ` +
         `width="1920" height="1080"/>\n  </resources>\n` +
         `  <library>\n    <event name="Quillery">\n      <project name="${escape(name)}">\n` +
         `        <sequence format="r1" duration="${time(end)}" tcStart="0s" tcFormat="NDF">\n` +
         `        <spine>\n        <gap name="${escape(name)}" offset="0s" duration="${time(end)}">\n` +
         captions.join("") +
         `        </gap>\n        </spine>\n        </sequence>\n      </project>\n    </event>\n  </library>\n</fcpxml>\n`;
}

// The media file of FCPXML dropped from Final Cut's browser: the first asset's (or media
// representation's) file URL as a path; null without one.
export function mediaPathOf(xml) {
  const found = /<(?:media-rep|asset)\b[^>]*?\bsrc\s*=\s*(["'])(.*?)\1/s.exec(String(xml));
  if (!found) {
    return null;
  }
  const src = found[2].replace(/&(amp|lt|gt|quot|apos|#(\d+)|#x([0-9a-f]+));/gi, (all, name, dec, hex) =>
    dec ? String.fromCodePoint(Number(dec)) : hex ? String.fromCodePoint(parseInt(hex, 16))
        : { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" }[name.toLowerCase()]);
  if (!/^file:\/\//i.test(src)) {
    return null;
  }
  try {
    const path = decodeURIComponent(new URL(src).pathname);
    return path.startsWith("/") ? path : null;
  } catch (e) {
    return null;
  }
}
