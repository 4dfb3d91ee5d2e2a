"""Whole sentences from the three text-to-speech engines, each with the word times the engine
itself placed: festival and flite report the end of every segment, espeak-ng an event at every
word and phoneme. Every function returns (samples as float32, sample rate, [(start, end)] in
seconds, one pair per word of the sentence), or None when the engine's words do not match."""
import ctypes
import pathlib
import subprocess
import tempfile

import numpy as np

from audio import read_wav

# festival: a word runs from the start of its first segment to the end of its last.
FESTIVAL_WORD_TIMES = """
(define (quillery-say text wav times)
  (let ((utt (utt.synth (eval (list (quote Utterance) (quote Text) text)))) (out (fopen times "w")))
    (utt.save.wave utt wav 'riff)
    (mapcar (lambda (w)
              (format out "%f %f\\n"
                      (item.feat w "R:SylStructure.daughter1.daughter1.segment_start")
                      (item.feat w "R:SylStructure.daughtern.daughtern.end")))
            (utt.relation.items utt 'Word))
    (fclose out)))
"""


def festival_batch(voice: str, sentences) -> list:
    """All sentences in one festival run: much faster than a process per sentence."""
    with tempfile.TemporaryDirectory() as folder:
        lines = [FESTIVAL_WORD_TIMES, f"({voice})"]
        for i, sentence in enumerate(sentences):
            lines.append(f'(quillery-say "{sentence}" "{folder}/{i}.wav" "{folder}/{i}.txt")')
        script = pathlib.Path(folder) / "say.scm"
        script.write_text("\n".join(lines) + "\n")
        subprocess.run(["festival", "-b", str(script)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        results = []
        for i, sentence in enumerate(sentences):
            samples, rate = read_wav(f"{folder}/{i}.wav")
            times = [tuple(map(float, line.split()))
                     for line in pathlib.Path(f"{folder}/{i}.txt").read_text().splitlines()]
            results.append(matched(samples, rate, times, sentence))
        return results


def matched(samples, rate, times, sentence):
    if len(times) != len(sentence.split()) or any(e <= s for s, e in times):
        return None
    return samples, rate, times


class _Wave(ctypes.Structure):
    _fields_ = [("type", ctypes.c_char_p), ("sample_rate", ctypes.c_int),
                ("num_samples", ctypes.c_int), ("num_channels", ctypes.c_int),
                ("samples", ctypes.POINTER(ctypes.c_short))]


class Flite:
    """flite's library through ctypes: the command line does not tell where words are."""

    def __init__(self, voice: str):
        load = lambda name: ctypes.CDLL(name, mode=ctypes.RTLD_GLOBAL)
        self.lib = load("libflite.so.1")
        load("libflite_usenglish.so.1")
        load("libflite_cmulex.so.1")
        register = getattr(load(f"libflite_cmu_us_{voice}.so.1"), f"register_cmu_us_{voice}")
        register.restype = ctypes.c_void_p
        lib = self.lib
        for name, result, arguments in (
                ("flite_synth_text", ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_void_p]),
                ("utt_wave", ctypes.POINTER(_Wave), [ctypes.c_void_p]),
                ("utt_relation", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_char_p]),
                ("relation_head", ctypes.c_void_p, [ctypes.c_void_p]),
                ("item_next", ctypes.c_void_p, [ctypes.c_void_p]),
                ("ffeature_float", ctypes.c_float, [ctypes.c_void_p, ctypes.c_char_p]),
                ("delete_utterance", None, [ctypes.c_void_p])):
            getattr(lib, name).restype = result
            getattr(lib, name).argtypes = arguments
        lib.flite_init()
        self.voice = register(None)

    def say(self, sentence: str):
        lib = self.lib
        utterance = lib.flite_synth_text(sentence.encode(), self.voice)
        try:
            wave = lib.utt_wave(utterance).contents
            samples = np.ctypeslib.as_array(wave.samples, (wave.num_samples,))
            samples = samples.astype(np.float32) / 32768.0
            times = []
            word = lib.relation_head(lib.utt_relation(utterance, b"Word"))
            while word:
                times.append((
                    lib.ffeature_float(word, b"R:SylStructure.daughter1.daughter1.R:Segment.p.end"),
                    lib.ffeature_float(word, b"R:SylStructure.daughtern.daughtern.R:Segment.end")))
                word = lib.item_next(word)
            return matched(samples, wave.sample_rate, times, sentence)
        finally:
            lib.delete_utterance(utterance)


class _Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("unique_identifier", ctypes.c_uint),
                ("text_position", ctypes.c_int), ("length", ctypes.c_int),
                ("audio_position", ctypes.c_int), ("sample", ctypes.c_int),
                ("user_data", ctypes.c_void_p), ("id", ctypes.c_char * 8)]


_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int,
                             ctypes.POINTER(_Event))
_SYNCHRONOUS, _PHONEME_EVENTS, _DONT_EXIT = 2, 0x0001, 0x8000
_WORD, _PHONEME = 1, 7
_RATE, _PITCH = 1, 3


class Espeak:
    """espeak-ng's library through ctypes. A word starts at its word event and ends at the next
    word event or pause, whichever comes first."""

    def __init__(self, voice: str, speed: int, pitch: int):
        self.lib = ctypes.CDLL("libespeak-ng.so.1")
        self.rate = self.lib.espeak_Initialize(_SYNCHRONOUS, 0, None,
                                               _PHONEME_EVENTS | _DONT_EXIT)
        self.callback = _CALLBACK(self._receive)
        self.lib.espeak_SetSynthCallback(self.callback)
        # The British voice's file is plain "en"; the other accents go by their language names.
        name = "en" + voice[len("en-gb"):] if voice.split("+")[0] == "en-gb" else voice
        if self.lib.espeak_SetVoiceByName(name.encode()) != 0:
            raise ValueError(f"espeak-ng has no voice {voice}")
        self.lib.espeak_SetParameter(_RATE, speed, 0)
        self.lib.espeak_SetParameter(_PITCH, pitch, 0)

    def _receive(self, samples, count, events):
        if count > 0 and samples:
            self.chunks.append(np.ctypeslib.as_array(samples, (count,)).copy())
        i = 0
        while events[i].type != 0:
            event = events[i]
            if event.type == _WORD:
                self.marks.append(("word", event.sample))
            elif event.type == _PHONEME and event.id.startswith(b"_"):
                self.marks.append(("pause", event.sample))
            i += 1
        return 0

    def say(self, sentence: str):
        self.chunks, self.marks = [], []
        text = sentence.encode() + b"\0"
        self.lib.espeak_Synth(text, len(text), 0, 1, 0, 0, None, None)
        self.lib.espeak_Synchronize()
        samples = np.concatenate(self.chunks).astype(np.float32) / 32768.0
        times = []
        for k, (kind, position) in enumerate(self.marks):
            if kind == "word":
                end = self.marks[k + 1][1] if k + 1 < len(self.marks) else len(samples)
                times.append((position / self.rate, end / self.rate))
        # A sentence may end with an empty word after its last pause.
        words = len(sentence.split())
        if len(times) > words and all(s >= times[words - 1][1] for s, _ in times[words:]):
            times = times[:words]
        return matched(samples, self.rate, times, sentence)
