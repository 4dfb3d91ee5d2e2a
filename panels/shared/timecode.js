// Timeline timecodes ("01:00:05:12") and seconds from the timeline's start, at the timeline's
// frame rate. Rates such as 29.97 count frames at their nominal rate (30) in the timecode.

export function nominalRate(frameRate) {
  const rate = Number(frameRate);
  return rate > 0 && Number.isFinite(rate) ? Math.round(rate) : 24;
}

export function framesOf(timecode, frameRate) {
  const parts = String(timecode).split(/[:;]/).map(Number);
  if (parts.length !== 4 || parts.some((n) => !Number.isInteger(n) || n < 0)) {
    return null;
  }
  const rate = nominalRate(frameRate);
  const [h, m, s, f] = parts;
  return ((h * 60 + m) * 60 + s) * rate + f;
}

export function timecodeOf(frames, frameRate) {
  const rate = nominalRate(frameRate);
  let left = Math.max(0, Math.round(frames));
  const f = left % rate;
  left = Math.floor(left / rate);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(Math.floor(left / 3600))}:${two(Math.floor(left / 60) % 60)}:${two(left % 60)}:${two(f)}`;
}

// Seconds into the timeline of `timecode`, or null for a timecode that is no timecode.
export function secondsAt(timecode, { frameRate, startTimecode }) {
  const frames = framesOf(timecode, frameRate);
  const start = framesOf(startTimecode || "00:00:00:00", frameRate) || 0;
  return frames === null ? null : (frames - start) / nominalRate(frameRate);
}

// The timecode of the first frame at or after `seconds` into the timeline, so that a playhead
// moved to a word's start is on that word.
export function timecodeAt(seconds, { frameRate, startTimecode }) {
  const start = framesOf(startTimecode || "00:00:00:00", frameRate) || 0;
  return timecodeOf(start + Math.ceil(seconds * nominalRate(frameRate) - 1e-6), frameRate);
}
