"""Checks quillery-transcribe's JSON for the bundled sample (on standard input) against what the
recording itself says: five utterances, whose spans are read from the audio's pauses, each
carrying words of its reference sentence.
    transcript_matches_sample.py SAMPLE.wav < transcript.json
"""
import json
import re
import sys
import wave
from array import array

# Words of each utterance's reference sentence that a working recogniser hears; a segment or word
# time from the wrong place puts them in the wrong utterance.
KNOWN_WORDS = [
    ["john", "leisure", "consider", "power"],
    ["young", "man"],
    ["cold", "hearted", "selfish"],
    ["married", "woman", "respectable"],
    ["even", "amiable", "himself"],
]
TOLERANCE = 0.2  # seconds a word may reach past its utterance's sound (its onset and release)


def utterance_spans(path, window=0.05, quiet=300, pause=0.4):
    """The stretches of sound between pauses of at least `pause` seconds."""
    with wave.open(path) as audio:
        rate = audio.getframerate()
        samples = array("h", audio.readframes(audio.getnframes()))
    size = int(window * rate)
    loud = [max(map(abs, samples[i:i + size])) >= quiet for i in range(0, len(samples), size)]
    spans, start, silent = [], None, 0
    for i, sound in enumerate(loud + [False] * int(pause / window + 1)):
        if sound:
            if start is None:
                start = i
            silent = 0
        elif start is not None:
            silent += 1
            if silent * window >= pause:
                spans.append((start * window, (i - silent + 1) * window))
                start = None
    return spans, len(samples) / rate


def main():
    spans, duration = utterance_spans(sys.argv[1])
    assert len(spans) == len(KNOWN_WORDS), f"the sample has {len(spans)} utterances, not 5"
    document = json.load(sys.stdin)
    segments = document["segments"]
    assert len(segments) == len(spans), f"{len(segments)} segments for {len(spans)} utterances"
    previous_end = 0.0
    for number, (segment, (begin, end), known) in enumerate(zip(segments, spans, KNOWN_WORDS), 1):
        where = f"segment {number} ({segment['text']!r})"
        assert segment["aligned"], f"{where} was not aligned"
        words = segment["words"]
        assert words, f"{where} has no words"
        for word in words:
            start, finish = word["time"], word["time"] + word["dur"]
            assert word["dur"] > 0, f"{where}: {word} has no duration"
            assert start >= previous_end - 1e-3, f"{where}: {word} starts before the word before"
            assert begin - TOLERANCE <= start and finish <= end + TOLERANCE, (
                f"{where}: {word} lies outside its utterance, {begin:.2f} to {end:.2f} s")
            previous_end = finish
        assert finish <= duration, f"{where} ends after the recording"
        # Words as written, with their case and punctuation ("ill-disposed", "man."), as spoken.
        heard = [part for word in words for part in re.split(r"[^a-z']+", word["word"].lower())]
        missing = [w for w in known if w not in heard]
        assert not missing, f"{where} lacks the words {missing} of its utterance"
        assert abs(segment["start"] - words[0]["time"]) < 2e-3, f"{where} starts off its first word"
        assert abs(segment["end"] - finish) < 2e-3, f"{where} ends off its last word"
    aligner = document["stats"]["aligner"]
    assert aligner["fallbackSegments"] == 0, f"segments fell back to the recogniser's times: {aligner}"
    print(f"transcript: {len(segments)} segments, every word inside its utterance, "
          f"{sum(map(len, KNOWN_WORDS))} known words where they were said")


if __name__ == "__main__":
    main()
