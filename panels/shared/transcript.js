// A transcript document of quillery-transcribe as words with times, shown as one paragraph per
// segment and one span per word, with the word under the playhead marked and a search.

// The words of one segment of quillery-transcribe's document ({word, time, dur}, times in
// seconds) as {text, start, end}.
function wordsOf(segment) {
  const words = Array.isArray(segment.words) ? segment.words : [];
  const out = [];
  for (const w of words) {
    if (!w || typeof w !== "object" || typeof w.word !== "string" || !w.word.trim() || !Number.isFinite(w.time)) {
      continue;
    }
    const end = Number.isFinite(w.dur) ? w.time + w.dur : w.time;
    out.push({ text: w.word.trim(), start: w.time, end: Math.max(w.time, end) });
  }
  return out;
}

export function segmentsOf(document) {
  const segments = document && Array.isArray(document.segments) ? document.segments : [];
  return segments
    .filter((s) => s && typeof s === "object")
    .map((s) => {
      const words = wordsOf(s);
      const start = Number.isFinite(s.start) ? s.start : words.length ? words[0].start : 0;
      const end = Number.isFinite(s.end) ? s.end : words.length ? words[words.length - 1].end : start;
      const text = typeof s.text === "string" ? s.text.trim() : words.map((w) => w.text).join(" ");
      return { text, start, end, words };
    })
    .filter((s) => s.words.length || s.text);
}

export function formatTime(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n) => String(n).padStart(2, "0");
  return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`
                   : `${Math.floor(s / 60)}:${two(s % 60)}`;
}

export class TranscriptView {
  // `onWord(seconds)` is called when the user picks a word (click, or Enter on the current one).
  constructor(container, onWord) {
    this.container = container;
    this.onWord = onWord;
    this.spans = [];
    this.current = null;   // the word under the playhead
    this.cursor = -1;      // the keyboard's word
    this.matches = [];
    this.match = -1;
    container.addEventListener("click", (e) => {
      const span = e.target.closest("span.word");
      if (span) {
        this.pick(Number(span.dataset.index));
      }
    });
    container.addEventListener("keydown", (e) => this.key(e));
  }

  show(document) {
    this.container.textContent = "";
    this.spans = [];
    this.current = null;
    this.cursor = -1;
    const segments = segmentsOf(document);
    for (const segment of segments) {
      const p = window.document.createElement("p");
      p.className = "segment";
      const time = window.document.createElement("time");
      time.textContent = formatTime(segment.start);
      p.appendChild(time);
      if (!segment.words.length) {
        p.appendChild(window.document.createTextNode(segment.text));
      }
      for (const word of segment.words) {
        const span = window.document.createElement("span");
        span.className = "word";
        span.textContent = word.text;
        span.dataset.start = String(word.start);
        span.dataset.end = String(word.end);
        span.dataset.index = String(this.spans.length);
        span.title = formatTime(word.start);
        this.spans.push(span);
        p.appendChild(span);
        p.appendChild(window.document.createTextNode(" "));
      }
      this.container.appendChild(p);
    }
    return segments.length;
  }

  clear() {
    this.container.textContent = "";
    this.spans = [];
    this.matches = [];
  }

  pick(index) {
    const span = this.spans[index];
    if (!span) {
      return;
    }
    this.setCursor(index);
    this.onWord(Number(span.dataset.start));
  }

  setCursor(index) {
    if (this.spans[this.cursor]) {
      this.spans[this.cursor].classList.remove("cursor");
    }
    this.cursor = index;
    const span = this.spans[index];
    if (span) {
      span.classList.add("cursor");
      span.scrollIntoView({ block: "nearest" });
    }
  }

  key(e) {
    if (!this.spans.length) {
      return;
    }
    const moves = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
    if (e.key in moves) {
      const from = this.cursor < 0 ? (this.current ? Number(this.current.dataset.index) : -1) : this.cursor;
      this.setCursor(Math.min(this.spans.length - 1, Math.max(0, from + moves[e.key])));
      e.preventDefault();
    } else if ((e.key === "Enter" || e.key === " ") && this.cursor >= 0) {
      this.pick(this.cursor);
      e.preventDefault();
    }
  }

  // The index of the word at `seconds`: the last word that starts at or before it.
  indexAt(seconds) {
    let low = 0;
    let high = this.spans.length - 1;
    let found = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (Number(this.spans[mid].dataset.start) <= seconds + 1e-3) {
        found = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    return found;
  }

  highlight(seconds) {
    const index = seconds === null || !Number.isFinite(seconds) ? -1 : this.indexAt(seconds);
    const span = index >= 0 ? this.spans[index] : null;
    if (span === this.current) {
      return;
    }
    if (this.current) {
      this.current.classList.remove("playing");
      this.current.removeAttribute("aria-current");
    }
    this.current = span;
    if (span) {
      span.classList.add("playing");
      span.setAttribute("aria-current", "true");
      span.scrollIntoView({ block: "nearest" });
    }
  }

  // Marks the words that contain `query` (case and accents aside); returns their count.
  search(query) {
    for (const span of this.matches) {
      span.classList.remove("match", "match-current");
    }
    this.matches = [];
    this.match = -1;
    const fold = (t) => t.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
    const wanted = fold(query.trim());
    if (!wanted) {
      return 0;
    }
    const parts = wanted.split(/\s+/);
    for (let i = 0; i + parts.length <= this.spans.length; i++) {
      const ok = parts.every((part, k) => {
        const text = fold(this.spans[i + k].textContent);
        return parts.length === 1 ? text.includes(part)
                                  : k === 0 ? text.endsWith(part) || text.includes(part) : text.startsWith(part);
      });
      if (ok) {
        this.matches.push(this.spans[i]);
      }
    }
    for (const span of this.matches) {
      span.classList.add("match");
    }
    return this.matches.length;
  }

  // Goes to the next (1) or previous (-1) match; returns its 1-based place, or 0 without any.
  step(direction) {
    if (!this.matches.length) {
      return 0;
    }
    if (this.matches[this.match]) {
      this.matches[this.match].classList.remove("match-current");
    }
    this.match = (this.match + direction + this.matches.length) % this.matches.length;
    const span = this.matches[this.match];
    span.classList.add("match-current");
    this.setCursor(Number(span.dataset.index));
    return this.match + 1;
  }
}
