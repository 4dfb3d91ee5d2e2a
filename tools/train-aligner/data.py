"""Training utterances, with augmentation and their frame labels: assembled from separately
spoken words, so that every word boundary is exact, or whole sentences as the engines spoke them,
with the word times the engines placed."""
import json
import subprocess

import numpy as np
from scipy.signal import butter, sosfilt

import common
from common import BLANK, HOP, SAMPLE_RATE, SEPARATOR, frame_count, label_ids


class Voice:
    """One voice's word clips, mapped from disk so that every process shares one copy."""

    def __init__(self, name):
        folder = common.WORK / "words"
        self.name = name
        self.audio = np.load(folder / f"{name}.audio.npy", mmap_mode="r")
        self.offsets = np.load(folder / f"{name}.offsets.npy")
        words = (folder / f"{name}.words.txt").read_text().split()
        self.index = {w: i for i, w in enumerate(words)}

    def clip(self, word: str) -> np.ndarray:
        i = self.index[word]
        return self.audio[self.offsets[i]: self.offsets[i + 1]].astype(np.float32) / 32767.0


class SpokenSentences:
    """One voice's whole sentences, mapped from disk like the word clips."""

    def __init__(self, name):
        folder = common.WORK / "sentences"
        self.name = name
        self.audio = np.load(folder / f"{name}.audio.npy", mmap_mode="r")
        self.entries = json.loads((folder / f"{name}.json").read_text())["sentences"]

    def utterance(self, index: int, rng) -> tuple:
        """The sentence with a random stretch of its own lead-in and tail kept (silence added
        where the engine gave too little); returns samples, words and word bounds."""
        entry = self.entries[index]
        following = index + 1 < len(self.entries)
        end = self.entries[index + 1]["offset"] if following else len(self.audio)
        clip = self.audio[entry["offset"]: end].astype(np.float32) / 32767.0
        first, last = entry["bounds"][0][0], entry["bounds"][-1][1]
        lead = int(rng.uniform(0.05, 0.6) * SAMPLE_RATE)
        tail = int(rng.uniform(0.05, 0.6) * SAMPLE_RATE)
        begin = first - lead
        padded = np.concatenate([np.zeros(max(0, -begin), np.float32),
                                 clip[max(0, begin): last + tail],
                                 np.zeros(max(0, last + tail - len(clip)), np.float32)])
        bounds = [(s - begin, e - begin) for s, e in entry["bounds"]]
        return padded, entry["text"].split(), bounds


def load_voices(names):
    return [Voice(name) for name in names]


def load_sentences(names):
    return [SpokenSentences(name) for name in names]


def voice_weights(voices) -> np.ndarray:
    """espeak-ng's many configurations share half the draws; flite and festival the rest."""
    engine = [v.name.split("_")[0] for v in voices]
    share = {"espeak": 0.5, "flite": 0.3, "festival": 0.2}
    weights = np.array([share[e] / engine.count(e) for e in engine])
    return weights / weights.sum()


def assemble(clips, rng) -> tuple:
    """Concatenates word clips with pauses; returns the samples and each word's (start, end)."""
    pieces = [np.zeros(int(rng.uniform(0.05, 0.6) * SAMPLE_RATE), np.float32)]
    position = len(pieces[0])
    bounds = []
    for i, clip in enumerate(clips):
        if i > 0:
            r = rng.random()
            gap = 0.0 if r < 0.4 else rng.uniform(0.01, 0.06) if r < 0.7 else rng.uniform(0.06, 0.4)
            pieces.append(np.zeros(int(gap * SAMPLE_RATE), np.float32))
            position += len(pieces[-1])
        bounds.append((position, position + len(clip)))
        pieces.append(clip)
        position += len(clip)
    pieces.append(np.zeros(int(rng.uniform(0.05, 0.6) * SAMPLE_RATE), np.float32))
    return np.concatenate(pieces), bounds


def change_speed(audio, bounds, factor):
    n = int(len(audio) / factor)
    audio = np.interp(np.arange(n) * factor, np.arange(len(audio)), audio).astype(np.float32)
    return audio, [(int(s / factor), int(e / factor)) for s, e in bounds]


def reverberate(audio, rng):
    rt60 = rng.uniform(0.15, 0.8)
    length = int(rt60 * SAMPLE_RATE)
    t = np.arange(length) / SAMPLE_RATE
    response = rng.standard_normal(length) * np.exp(-6.9 * t / rt60)
    response[0] = 1.0 / rng.uniform(0.05, 0.3)  # the direct path leads, so onsets stay put
    response /= np.abs(response[0])
    size = len(audio) + length
    wet = np.fft.irfft(np.fft.rfft(audio, size) * np.fft.rfft(response, size))
    return wet[: len(audio)].astype(np.float32)


def band_limit(audio, rng):
    if rng.random() < 0.5:
        sos = butter(4, rng.uniform(2500, 7000), "lowpass", fs=SAMPLE_RATE, output="sos")
        audio = sosfilt(sos, audio)
    if rng.random() < 0.5:
        sos = butter(2, rng.uniform(80, 400), "highpass", fs=SAMPLE_RATE, output="sos")
        audio = sosfilt(sos, audio)
    return audio.astype(np.float32)


def coloured_noise(n, rng):
    white = rng.standard_normal(n)
    kind = rng.integers(3)
    if kind == 0:
        return white
    spectrum = np.fft.rfft(white)
    f = np.maximum(np.arange(len(spectrum)), 1)
    spectrum /= f ** (0.5 if kind == 1 else 1.0)
    return np.fft.irfft(spectrum, n)


def mixed(audio, disturbance, snr):
    """The audio with the disturbance added at `snr` dB below it."""
    power = np.mean(audio ** 2) + 1e-9
    disturbance *= np.sqrt(power / (np.mean(disturbance ** 2) + 1e-12) / 10 ** (snr / 10))
    return (audio + disturbance).astype(np.float32)


def add_noise(audio, rng):
    noise = coloured_noise(len(audio), rng)
    return mixed(audio, noise, rng.uniform(5, 40))


def hum(n, rng):
    """Mains hum with a few harmonics, as cheap recording chains pick up."""
    t = np.arange(n) / SAMPLE_RATE
    base = 50.0 if rng.random() < 0.5 else 60.0
    return sum(rng.uniform(0.2, 1.0) / k * np.sin(2 * np.pi * base * k * t + rng.uniform(0, 6.3))
               for k in range(1, 6))


def add_hum(audio, rng):
    tone = hum(len(audio), rng)
    return mixed(audio, tone, rng.uniform(20, 45))


def vary_level(audio, rng):
    """A slow swell and fade of up to 6 dB either way, as a speaker moves."""
    points = max(2, int(len(audio) / SAMPLE_RATE) + 2)
    curve = np.interp(np.arange(len(audio)), np.linspace(0, len(audio), points),
                      rng.uniform(-6, 6, points))
    return (audio * 10 ** (curve / 20)).astype(np.float32)


# lame's encoder and decoder delay together at 16 kHz mono, measured on clicks at every bit rate
# used here: the decoded stream starts this many samples late.
MP3_DELAY = 576


def mp3_coded(audio, rng):
    """The audio coded as low-bit-rate MP3 and decoded again, as most public audiobooks are."""
    peak = np.abs(audio).max() + 1e-9
    pcm = (audio / peak * 0.9 * 32767).astype("<i2").tobytes()
    rate = str(rng.choice([16, 24, 32, 48, 64]))
    encoded = subprocess.run(["lame", "--quiet", "-r", "-s", "16", "--bitwidth", "16", "--signed",
                              "--little-endian", "-m", "m", "-b", rate, "-", "-"], input=pcm,
                             capture_output=True, check=True).stdout
    decoded = subprocess.run(["lame", "--quiet", "--decode", "--mp3input", "-t", "-", "-"],
                             input=encoded, capture_output=True, check=True).stdout
    out = np.frombuffer(decoded, "<i2").astype(np.float32)[MP3_DELAY: MP3_DELAY + len(audio)]
    out = np.concatenate([out, np.zeros(len(audio) - len(out), np.float32)])
    return out / 32767 / 0.9 * peak


def augment(audio, bounds, rng):
    audio, bounds = change_speed(audio, bounds, rng.uniform(0.85, 1.2))
    if rng.random() < 0.35:
        audio = reverberate(audio, rng)
    if rng.random() < 0.35:
        audio = band_limit(audio, rng)
    if rng.random() < 0.3:
        audio = vary_level(audio, rng)
    if rng.random() < 0.8:
        audio = add_noise(audio, rng)
    if rng.random() < 0.15:
        audio = add_hum(audio, rng)
    if rng.random() < 0.3:
        audio = mp3_coded(audio, rng)
    peak = np.abs(audio).max() + 1e-9
    audio *= 10 ** (rng.uniform(-30, -1) / 20) / peak
    return audio, bounds


def spelled(word: str) -> list:
    """A word's labels with a blank between doubled letters, as a CTC path must have them."""
    labels = []
    for label in label_ids(word):
        if labels and labels[-1] == label:
            labels.append(BLANK)
        labels.append(label)
    return labels


def frame_labels(samples: int, words, bounds) -> np.ndarray:
    """One label per output frame: blank outside the speech, the separator in the pauses, and
    inside each word its letters spread evenly. A pause too short to hold a frame centre still
    gets the separator on the frame nearest to it."""
    frames = frame_count(samples)
    centres = (np.arange(frames) + 0.5) * HOP
    labels = np.full(frames, BLANK, np.int64)
    first, last = bounds[0][0], bounds[-1][1]
    labels[(centres >= first) & (centres < last)] = SEPARATOR
    for word, (start, end) in zip(words, bounds):
        inside = np.nonzero((centres >= start) & (centres < end))[0]
        letters = spelled(word)
        if len(inside):
            positions = ((centres[inside] - start) / (end - start) * len(letters)).astype(int)
            labels[inside] = np.array(letters)[np.minimum(positions, len(letters) - 1)]
    for (_, end), (start, _) in zip(bounds, bounds[1:]):
        if not np.any((centres >= end) & (centres < start)):
            nearest = int(np.clip(np.round((end + start) / 2 / HOP - 0.5), 0, frames - 1))
            labels[nearest] = SEPARATOR
    return labels


MIN_CLIP = SAMPLE_RATE // 25  # a word shorter than 40 ms is a failed synthesis


def make_utterance(voices, weights, sentences, rng, spoken=(), spoken_share=0.0):
    """A training utterance: a spoken sentence with probability `spoken_share`, otherwise one
    assembled from word clips."""
    if spoken and rng.random() < spoken_share:
        voice = spoken[rng.choice(len(spoken), p=weights)]
        audio, words, bounds = voice.utterance(int(rng.integers(len(voice.entries))), rng)
        audio, bounds = augment(audio, bounds, rng)
        return audio, frame_labels(len(audio), words, bounds), words, bounds
    while True:
        voice = voices[rng.choice(len(voices), p=weights)]
        words = sentences[rng.integers(len(sentences))].split()
        clips = [voice.clip(w) for w in words]
        if all(len(c) >= MIN_CLIP for c in clips):
            break
    audio, bounds = assemble(clips, rng)
    audio, bounds = augment(audio, bounds, rng)
    return audio, frame_labels(len(audio), words, bounds), words, bounds
